// What fetchExams makes of a response body: any JSON or non-JSON body.
#include "fuzz_support.h"

#include "providers/exam_provider.h"

using namespace qorvan;

QORVAN_FUZZ_TARGET(exam_list_body)
{
    static const JsonArray before = json::parse(QByteArrayLiteral(R"([{"id":1,"title":"Road Signs"}])")).get_array();
    const JsonArray exams = ExamProvider::examListOf(fuzz::bodyFromInput(input), before);
    (void)json::textForm(JsonValue(exams));
}
