// What fetchTutorials makes of a response body: any JSON or non-JSON body.
#include "fuzz_support.h"

#include "providers/tutorial_provider.h"

using namespace qorvan;

QORVAN_FUZZ_TARGET(tutorials_body)
{
    for (const DrivingTutorial &tutorial : TutorialProvider::tutorialsOf(fuzz::bodyFromInput(input)))
        (void)tutorial.title();
}
