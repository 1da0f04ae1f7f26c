// DrivingTutorial from one tutorial object (its three log lines included).
#include "fuzz_support.h"

#include "models/tutorial.h"

using namespace qorvan;

QORVAN_FUZZ_TARGET(record_tutorial)
{
    const DrivingTutorial tutorial = DrivingTutorial::fromJson(json::asObject(fuzz::jsonFromInput(input), QStringLiteral("the tutorial")));
    (void)tutorial.pdfUrlValue();
    (void)tutorial.descriptionValue();
}
