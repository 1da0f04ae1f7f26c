// The failure text forms and the screens' keyword tables: a request failure of
// every kind, with the input's texts in it, through errorText and each table.
#include "fuzz_support.h"

#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/exams/exam_detail_screen.h"
#include "screens/tutorials/pdf_viewer_page.h"
#include "services/keyword_table.h"
#include "services/request_failure.h"

using namespace qorvan;

namespace {

void throughTables(const std::exception_ptr &error)
{
    const QString text = errorText(error);
    (void)LoginScreenState::_getUserFriendlyLoginError(text);
    (void)RegisterScreenState::_getUserFriendlyRegisterError(text);
    (void)ExamDetailScreenState::_getUserFriendlyError(text);
    (void)PdfViewerPageState::_getUserFriendlyError(text);
}

} // namespace

QORVAN_FUZZ_TARGET(failure_text)
{
    // Input: a text, NUL, a status code (decimal), NUL, a response body.
    const QList<QByteArray> parts = fuzz::splitInput(input, 3);
    const QString text = QString::fromUtf8(parts[0]);
    HttpResponse response;
    response.statusCode = parts[1].toInt();
    response.reasonPhrase = parts[0].left(40);
    response.body = fuzz::bodyFromInput(parts[2]);

    const Milliseconds limit(parts[1].toLongLong());
    const RequestFailure failures[] = {
        RequestFailure::connectionTimeout(limit), RequestFailure::sendTimeout(limit),
        RequestFailure::receiveTimeout(limit), RequestFailure::badCertificate(text),
        RequestFailure::badResponse(response), RequestFailure::cancelled(),
        RequestFailure::connectionError(text, text), RequestFailure::unknown(text),
        RequestFailure(FailureKind::Unknown, std::nullopt, std::nullopt, response),
    };
    for (const RequestFailure &failure : failures)
        throughTables(std::make_exception_ptr(failure));
    throughTables(std::make_exception_ptr(MessageError(text)));
    throughTables(std::make_exception_ptr(std::runtime_error(parts[0].toStdString())));

    // A table of the input's own rows: "keyword,keyword|keyword=message" lines.
    // (The rows point into `messages`, which holds them for the call.)
    const QList<QByteArray> lines = parts[2].split('\n');
    QList<QByteArray> messages;
    messages.reserve(lines.size());
    QList<KeywordRow> rows;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> halves = line.split('=');
        messages << halves.value(1);
        KeywordRow row{{}, messages.last().constData()};
        for (const QByteArray &group : halves[0].split('|'))
            row.groups << QString::fromUtf8(group).split(QLatin1Char(','));
        rows << row;
    }
    (void)matchKeywords(text, rows, "fallback");
}
