// Large answers from the backend, over loopback: 100 000 exams, an attempt
// with 10 000 answers, a question whose text is 5 MB. Each is read whole and
// right, through the provider and into what the screens read. The process's
// peak memory is printed as a measured note, never asserted (the suite runs
// under ASan, which multiplies it).
#include "models/exam.h"
#include "providers/exam_provider.h"
#include "providers/stored_copies.h"
#include "screens/exams/exam_list_screen.h"
#include "support/provider_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

using Fixture = ProviderFixture<ExamProvider>;

// VmHWM: the most memory the process has held so far.
qint64 peakResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    }
    return -1;
}

void memoryNote(const QString &what, qsizetype bodyBytes)
{
    qInfo("%s (a body of %.1f MB): peak resident memory so far %lld MB", qPrintable(what), double(bodyBytes) / (1024 * 1024),
          peakResidentMegabytes());
}

// The longest gap between turns of the GUI thread's event loop while alive.
class GuiTurns
{
public:
    GuiTurns()
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = qMax(m_longest, m_clock.restart());
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

class ResourceBoundsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void hundredThousandExams();
    void attemptWithTenThousandAnswers();
    void fiveMegabyteQuestionText();

private:
    std::unique_ptr<ThrowAwayDataFolder> m_dataFolder;
};

void ResourceBoundsTest::initTestCase()
{
    m_dataFolder = std::make_unique<ThrowAwayDataFolder>();
}

void ResourceBoundsTest::hundredThousandExams()
{
    constexpr int kExams = 100000;
    QByteArray body = R"({"count":100000,"next":null,"results":[)";
    for (int i = 1; i <= kExams; ++i)
        body += (i > 1 ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) + R"(,"title":"Exam )"
                + QByteArray::number(i) + R"(","duration_minutes":20})";
    body += "]}";
    Fixture f;
    f.server.enqueue(ScriptedReply::json(200, body));
    LogCapture log;
    QCoro::waitFor(f.provider->fetchExams());

    QCOMPARE(f.provider->examCount(), kExams);
    QCOMPARE(f.provider->exams().front().as_object().at("id").as_int64(), 1);
    QCOMPARE(f.provider->exams().back().as_object().at("id").as_int64(), kExams);
    QVERIFY(log.lines.contains(QStringLiteral("📊 Found 100000 exams in paginated response")));
    QCOMPARE(f.notifications, (QList<bool>{true, false}));

    // The list screen's model takes the list, and reads a row when asked.
    ExamListModel model;
    QVERIFY(model.take(f.provider->exams()));
    QCOMPARE(model.rowCount(), kExams);
    QCOMPARE(model.data(model.index(kExams - 1), ExamListModel::TitleRole).toString(), QStringLiteral("Exam 100000"));
    memoryNote(QStringLiteral("100 000 exams"), body.size());

    // Its stored copy, written and read back on the database's thread while
    // the GUI thread keeps turning: the longest turn is printed as a note.
    GuiTurns turns;
    LocalDatabase &db = f.app->context->localDatabase();
    const auto readBack = [](LocalDatabase *db, QUrl base) -> QCoro::Task<std::optional<StoredCopies::Copy<JsonArray>>> {
        QFuture<int> written = db->submit([](QSqlDatabase &) { return 0; }); // after the fetch's own write
        co_await written;
        StoredCopies copies(db, base);
        co_return co_await copies.load<JsonArray>(StoredCopies::Kind::Exams, QString(), &ExamProvider::storedExamsOf,
                                                                   QStringLiteral("exams"));
    };
    const auto copy = QCoro::waitFor(readBack(&db, f.app->context->api().baseUrl()));
    QVERIFY(copy);
    QCOMPARE(copy->value.size(), std::size_t(kExams));
    QCOMPARE(copy->value.back().as_object().at("title").as_string(), "Exam 100000");
    qInfo("the stored copy of 100 000 exams written and read back: longest GUI-thread turn %lld ms", turns.longestMs());
    memoryNote(QStringLiteral("100 000 exams stored and read back"), body.size());
}

void ResourceBoundsTest::attemptWithTenThousandAnswers()
{
    constexpr int kAnswers = 10000;
    QByteArray answers;
    for (int i = 1; i <= kAnswers; ++i)
        answers += (i > 1 ? "," : "") + QByteArray(R"({"question_text":"Question )") + QByteArray::number(i)
                   + R"(","selected_answer_text":"Stop","correct_answer_text":"Give way","is_correct":)"
                   + (i % 4 == 0 ? "true" : "false") + "}";
    const QByteArray body = R"({"count":1,"next":null,"results":[{"id":1,"exam_title":"Full Mock Test","score":2500,)"
                            R"("total_questions":10000,"percentage":25.0,"passed":false,"attempt_date":"2025-03-05T14:05:00Z",)"
                            R"("duration_taken_seconds":3725,"student_answers":[)" + answers + "]}]}";
    Fixture f;
    f.server.enqueue(ScriptedReply::json(200, body));
    LogCapture log;
    QCoro::waitFor(f.provider->fetchAttempts());

    QCOMPARE(f.provider->attemptCount(), 1);
    const AttemptModel &attempt = f.provider->attempts().first();
    QCOMPARE(attempt.studentAnswers().size(), kAnswers);
    QCOMPARE(attempt.studentAnswers().last().questionText(), QStringLiteral("Question 10000"));
    QCOMPARE(std::count_if(attempt.studentAnswers().cbegin(), attempt.studentAnswers().cend(),
                           [](const StudentAnswer &a) { return a.isCorrect(); }),
             kAnswers / 4);
    QCOMPARE(attempt.formattedDuration(), QStringLiteral("62m 5s"));
    // As the detail screen reads them.
    QCOMPARE(attempt.studentAnswerValues().size(), kAnswers);
    QVERIFY(log.lines.contains(QStringLiteral("✅ Loaded 1 attempts successfully.")));
    memoryNote(QStringLiteral("an attempt with 10 000 answers"), body.size());
}

void ResourceBoundsTest::fiveMegabyteQuestionText()
{
    constexpr int kBytes = 5 * 1024 * 1024;
    // Two-byte characters, so that the text's length in characters tells
    // that it was decoded whole.
    const QByteArray text = QByteArray("Ü").repeated(kBytes / 2);
    const QByteArray body = R"({"id":7,"title":"Long Question","duration_minutes":20,"questions":[{"id":1,"text":")" + text
                            + R"(","answers":[{"id":1,"text":"Yes"},{"id":2,"text":"No"}]}]})";
    Fixture f;
    f.server.enqueue(ScriptedReply::json(200, body));

    JsonObject detail;
    const std::exception_ptr error = failureOf([](ExamProvider *p, JsonObject *out) -> QCoro::Task<void> {
        *out = co_await p->getExamDetail(7);
    }(f.provider, &detail));
    QVERIFY2(!error, qPrintable(describe(error)));

    const QuestionModel question = QuestionModel::fromJson(detail.at("questions").as_array().at(0).as_object());
    QCOMPARE(question.text().size(), qsizetype(kBytes / 2));
    QVERIFY(question.text().startsWith(QStringLiteral("ÜÜÜ")) && question.text().endsWith(QStringLiteral("ÜÜÜ")));
    QCOMPARE(question.answers().size(), 2);
    memoryNote(QStringLiteral("a 5 MB question text"), body.size());
}

QTEST_MAIN(ResourceBoundsTest)
#include "test_resource_bounds.moc"
