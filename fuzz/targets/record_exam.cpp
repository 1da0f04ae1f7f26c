// The exam object as the exam screens read it.
#include "fuzz_support.h"

#include "screens/exams/exam_fields.h"
#include "services/errors.h"

using namespace qorvan;

QORVAN_FUZZ_TARGET(record_exam)
{
    const JsonValue value = fuzz::jsonFromInput(input);
    // A type error from the id is caught here so that the same input still reaches the readers
    // below.
    try {
        (void)exam::idOf(value);
    } catch (const JsonTypeError &) {
    }
    // Left uncaught: without an object nothing below can run.
    const JsonObject &object = json::asObject(value, QStringLiteral("the exam"));
    (void)exam::durationMinutesText(object);
    try {
        (void)exam::durationSecondsOf(object);
    } catch (const JsonTypeError &) {
    }
    (void)exam::titleOf(object);
}
