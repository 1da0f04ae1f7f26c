// The learner's texts and their catalogue: every text the screens show is
// one lupdate finds (QML and C++) under the context the program asks for, QML
// sets no text as a bare literal, the C++ texts handed to the views and to
// their dialogs are looked up when they are made, the English catalogue in the sources is what lupdate
// makes of them today with every counted text given its two English forms,
// the compiled catalogue is chosen from the system's UI languages, and the
// default locale (numbers, dates) is left alone.
#include "app/translations.h"
#include "models/attempt_model.h"
#include "providers/exam_provider.h"
#include "providers/outbox.h"
#include "providers/stored_copies.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/exams/exam_attempts_screen.h"
#include "screens/exams/exam_detail_screen.h"
#include "screens/exams/question_navigator.h"
#include "screens/exams/take_exam_screen.h"
#include "screens/tutorials/pdf_viewer_page.h"
#include "screens/tutorials/tutorial_list_screen.h"
#include "services/json.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

using namespace qorvan;
using namespace qorvan::test;

namespace {

QString sourceDir()
{
    return qEnvironmentVariable("QORVAN_SOURCE_DIR");
}

// Runs lupdate with `arguments`; its output on failure.
bool runLupdate(const QStringList &arguments, QString *output)
{
    QProcess lupdate;
    lupdate.setWorkingDirectory(sourceDir());
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(QORVAN_LUPDATE), arguments);
    const bool done = lupdate.waitForFinished(120000);
    *output = QString::fromLocal8Bit(lupdate.readAll());
    return done && lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0;
}

struct Message
{
    QString context;
    QString source;
    bool numerus = false;
    bool finished = false;
    QStringList forms; // the numerus forms, or the one translation
    friend bool operator==(const Message &, const Message &) = default;
};

QList<Message> messagesOf(const QString &tsFile)
{
    QFile file(tsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            Message message;
            message.context = context;
            message.numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            while (xml.readNextStartElement()) {
                if (xml.name() == u"source") {
                    message.source = xml.readElementText();
                } else if (xml.name() == u"translation") {
                    message.finished = !xml.attributes().hasAttribute(QLatin1String("type"));
                    if (message.numerus) {
                        while (xml.readNextStartElement())
                            message.forms << xml.readElementText();
                    } else {
                        message.forms << xml.readElementText();
                    }
                } else {
                    xml.skipCurrentElement();
                }
            }
            messages << message;
        }
    }
    return xml.hasError() ? QList<Message>{} : messages;
}

std::optional<Message> find(const QList<Message> &messages, const QString &context, const QString &source)
{
    for (const Message &message : messages) {
        if (message.context == context && message.source == source)
            return message;
    }
    return std::nullopt;
}

QString englishCatalogue()
{
    return sourceDir() + QStringLiteral("/translations/qorvan_en.ts");
}

// lupdate's arguments for all of the sources, as the build's catalogue takes
// them: with the sources' include path, so that C++ classes are known with
// their namespace.
QStringList allSources()
{
    return {QStringLiteral("-I"), QStringLiteral("src"), QStringLiteral("-extensions"), QStringLiteral("cpp,h,qml"), QStringLiteral("src")};
}

// Answers every text lupdate found, under the context it found it in, with
// "⟦text⟧"; anything else (a text under another context than lupdate's, or
// one it never saw) falls through to the next catalogue. Installed while alive.
class MarkingTranslator : public QTranslator
{
public:
    explicit MarkingTranslator(const QList<Message> &found)
    {
        for (const Message &message : found)
            m_found.insert(key(message.context, message.source));
        QCoreApplication::installTranslator(this);
    }
    ~MarkingTranslator() override { QCoreApplication::removeTranslator(this); }

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        const QString text = QString::fromUtf8(source);
        return m_found.contains(key(QString::fromUtf8(context), text)) ? QStringLiteral("⟦") + text + QStringLiteral("⟧") : QString();
    }

private:
    static QString key(const QString &context, const QString &source) { return context + QChar(0x1f) + source; }
    QSet<QString> m_found;
};

// Names that read the same in every language, which QML may write as they are.
const QStringList kNames = {QStringLiteral("Velmora"), QStringLiteral("QORVAN"), QStringLiteral("Quendrel"),
                            QStringLiteral("Quendrel Technologies"), QStringLiteral("WhatsApp")};

// The string literals of one QML line: where each starts, and its text as written.
struct Literal
{
    qsizetype at;
    QString text;
};

// The line with the contents of its string literals blanked out and its
// comment cut off; its literals into `literals`.
QString codeOf(const QString &line, QList<Literal> *literals)
{
    QString code;
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            if (c == u'\\') {
                code += QStringLiteral("  ");
                ++i;
                continue;
            }
            if (c == quote) {
                literals->append({start, line.mid(start + 1, i - start - 1)});
                quote = QChar();
                code += c;
            } else {
                code += u' ';
            }
            continue;
        }
        if (c == u'/' && line.mid(i, 2) == QLatin1String("//"))
            break;
        if (c == u'"' || c == u'\'') {
            quote = c;
            start = i;
        }
        code += c;
    }
    return code;
}

// Where the value that starts at `from` ends: at a comma, semicolon or the
// end of the line outside brackets, or at the bracket that closes around it.
qsizetype valueEnd(const QString &code, qsizetype from)
{
    int depth = 0;
    for (qsizetype i = from; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'(' || c == u'[' || c == u'{')
            ++depth;
        else if ((c == u')' || c == u']' || c == u'}') && --depth < 0)
            return i;
        else if (depth == 0 && (c == u',' || c == u';'))
            return i;
    }
    return code.size();
}

// A line whose expression goes on onto the next one, or begins as the
// continuation of the one before.
bool continues(const QString &line)
{
    static const QRegularExpression open(QStringLiteral("(\\+|\\?|&&|\\|\\|)\\s*$"));
    return open.match(line).hasMatch();
}
bool continuation(const QString &line)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*(\\+|\\?|:|&&|\\|\\|)"));
    return leading.match(line).hasMatch();
}

// The texts a QML file sets as bare literals, "line: text": a literal with a
// letter in the value of a property that holds words for the learner (a
// binding, a property's default, a member of a JavaScript object), not inside
// qsTr. A `name` may also be an icon's or an item's own: there a literal
// counts only when it has a space or begins with a capital.
QStringList bareTexts(const QString &qml)
{
    static const QRegularExpression key(QStringLiteral("(?:(?<![\\w.])(text|title|placeholderText|label|heading|subtitle|message|"
                                                       "description|backText|name)|Accessible\\.(?:name|description))\\s*:"));
    static const QRegularExpression translated(QStringLiteral("(qsTr|QT_TR_NOOP)\\s*\\(\\s*$"));
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    const QStringList lines = qml.split(u'\n');
    QStringList found;
    for (qsizetype first = 0; first < lines.size();) {
        QString line = lines[first];
        qsizetype next = first + 1;
        while (next < lines.size() && (continues(line) || continuation(lines[next])))
            line += u' ' + lines[next++];
        QList<Literal> literals;
        const QString code = codeOf(line, &literals);
        QSet<qsizetype> seen;
        for (auto match = key.globalMatch(code); match.hasNext();) {
            const QRegularExpressionMatch property = match.next();
            const bool isName = property.captured(1) == QLatin1String("name");
            const qsizetype end = valueEnd(code, property.capturedEnd());
            for (const Literal &literal : std::as_const(literals)) {
                if (literal.at < property.capturedEnd() || literal.at >= end || seen.contains(literal.at))
                    continue;
                seen.insert(literal.at);
                const bool words = literal.text.contains(letter)
                                   && (!isName || literal.text.contains(u' ') || literal.text.front().isUpper());
                if (words && !kNames.contains(literal.text) && !translated.match(code.left(literal.at)).hasMatch())
                    found << QString::number(first + 1) + QStringLiteral(": ") + literal.text;
            }
        }
        first = next;
    }
    return found;
}

using TextOf = QString (*)();

AttemptModel roadSigns()
{
    return AttemptModel::fromJson(json::asObject(json::parse(QStringLiteral(
        R"({"exam_title":"Road Signs","score":8,"total_questions":10,"percentage":80.0,"passed":true,)"
        R"("attempt_date":"2025-03-05T14:05:00Z","duration_taken_seconds":125})")), QStringLiteral("the attempt")));
}

// The moment the date lines are written at, in local time.
const QDateTime kNow(QDate(2026, 12, 16), QTime(18, 0));

} // namespace

Q_DECLARE_METATYPE(TextOf)

class TranslationsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void lupdateFindsTheScreensTexts_data();
    void lupdateFindsTheScreensTexts();
    void qmlSetsNoBareText_data();
    void qmlSetsNoBareText();
    void textsForTheViewsLookedUpWhenMade_data();
    void textsForTheViewsLookedUpWhenMade();
    void englishCatalogueIsCurrentAndComplete();
    void countedTextsReadInEnglish_data();
    void countedTextsReadInEnglish();
    void catalogueChosenFromUiLanguages_data();
    void catalogueChosenFromUiLanguages();

private:
    QTemporaryDir m_dir;
    QList<Message> m_found; // every text of the sources, as lupdate finds them
};

void TranslationsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString ts = m_dir.filePath(QStringLiteral("found.ts"));
    QString output;
    QVERIFY2(runLupdate(allSources() << QStringLiteral("-ts") << ts, &output), qPrintable(output));
    m_found = messagesOf(ts);
    QVERIFY(!m_found.isEmpty());
    // As the application runs: the English catalogue gives the counted forms.
    QVERIFY(!installTranslations(QLocale(QLocale::English, QLocale::UnitedStates)).isEmpty());
}

void TranslationsTest::lupdateFindsTheScreensTexts_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("counted");
    // A QML text is asked for under its file's name; a C++ one under its
    // class's name as the meta-object gives it (with the namespace), or as
    // Q_DECLARE_TR_FUNCTIONS names it.
    const auto cpp = [](const QMetaObject &meta) { return QString::fromLatin1(meta.className()); };
    const auto row = [](const char *screen, const QString &context, const char *source, bool counted = false) {
        QTest::addRow("%s: %s", screen, source) << context << QString::fromUtf8(source) << counted;
    };
    row("login", QStringLiteral("LoginScreen"), "6-digit token");
    row("login", QStringLiteral("LoginScreen"), "Create New Account");
    row("login", QStringLiteral("LoginScreen"), "Login Error");
    row("login", cpp(LoginScreenState::staticMetaObject), "Token must be exactly 6 digits");
    row("registration", QStringLiteral("RegisterScreen"), "Password (min 8 characters)");
    row("registration", QStringLiteral("RegisterScreen"), "EcoCash Payment - Qerin");
    row("registration", QStringLiteral("RegisterScreen"), "Registration Successful!");
    row("registration", cpp(RegisterScreenState::staticMetaObject), "Passwords do not match. Please check and try again.");
    row("home", QStringLiteral("HomeScreen"), "Start Your Journey");
    row("home", QStringLiteral("HomeScreen"), "View your previous exam results and progress");
    row("home", QStringLiteral("HomeScreen"), "Tutorials");
    row("home", QStringLiteral("HomeScreen"), "🎉 Welcome to Velmora!");
    row("exam list", QStringLiteral("ExamListScreen"), "No exams available");
    row("exam list", QStringLiteral("ExamListScreen"), "View My Attempts");
    row("exam list", QStringLiteral("ExamStanding"), "%n attempt(s)", true);
    row("exam detail", QStringLiteral("ExamDetailScreen"), "Start Exam");
    row("exam detail", cpp(ExamDetailScreenState::staticMetaObject), "Duration: %1 minutes");
    row("exam detail", QStringLiteral("StoredCopies"), "Offline · last updated %1");
    row("take exam", QStringLiteral("TakeExamScreen"), "Processing your results...");
    row("take exam", QStringLiteral("TakeExamScreen"), "Score: %1");
    row("take exam", QStringLiteral("TakeExamScreen"), "Submission Failed");
    row("take exam", QStringLiteral("GoToQuestionPopup"), "Go to question");
    row("take exam", cpp(TakeExamScreenState::staticMetaObject), "Time: %1:%2");
    row("take exam", cpp(TakeExamScreenState::staticMetaObject), "Submit");
    row("take exam", cpp(TakeExamScreenState::staticMetaObject), "This exam has no questions yet. Please choose another exam.");
    row("take exam", cpp(QuestionNavigatorModel::staticMetaObject), "Question %1");
    row("take exam", cpp(TakeExamScreenState::staticMetaObject), "Your answers are saved on this device and will be sent when you are back online.");
    // Failures of the page's own send, shown as the failure dialog's text.
    row("take exam", cpp(TakeExamScreenState::staticMetaObject), "It may have been sent; see My Attempts.");
    row("attempts", cpp(Outbox::staticMetaObject), "Saved attempts could not be read from this device. The damaged file was kept as %1.");
    row("attempts", cpp(Outbox::staticMetaObject), "%n saved attempt(s) could not be read from this device. The damaged file was kept as %1.", true);
    row("take exam", cpp(Outbox::staticMetaObject), "The learner who finished this attempt is no longer signed in.");
    row("attempts", QStringLiteral("ExamAttemptsScreen"), "No attempts yet.\nTake an exam to get started!");
    row("attempts", QStringLiteral("ExamAttemptsScreen"), "Couldn't load your attempts");
    row("attempts", QStringLiteral("ProgressChart"), "Not passed");
    row("attempts", cpp(ExamAttemptsScreenState::staticMetaObject), "%n day(s) ago", true);
    row("attempt detail", QStringLiteral("ExamAttemptDetailScreen"), "Your answer: %1");
    row("attempt detail", QStringLiteral("ExamAttemptDetailScreen"), "Question %1, wrong");
    row("tutorial list", QStringLiteral("TutorialListScreen"), "Check your internet connection and pull to refresh");
    row("tutorial list", QStringLiteral("TutorialListScreen"), "PDF Not Found");
    row("tutorial list", cpp(TutorialListScreenState::staticMetaObject), "The PDF file for \"%1\" is not available.");
    row("PDF page", QStringLiteral("PdfViewerPage"), "Unable to Load PDF");
    row("PDF page", QStringLiteral("PdfViewerPage"), "The PDF for \"%1\" is not available yet.");
    row("PDF page", QStringLiteral("PdfDocumentView"), "PDF document, %n page(s)", true);
    row("about", QStringLiteral("AboutScreen"), "Our Expertise");
    row("about", QStringLiteral("AboutScreen"), "School Management Apps");
    row("not found", QStringLiteral("NotFoundPage"), "Page not found");
    row("not found", QStringLiteral("NotFoundPage"), "Back to Home");
    row("every page", QStringLiteral("NavigationBar"), "Back");
    row("every page", QStringLiteral("AlertDialog"), "OK");
    row("every page", QStringLiteral("ActivityIndicator"), "Loading");
}

void TranslationsTest::lupdateFindsTheScreensTexts()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    const std::optional<Message> message = find(m_found, context, source);
    QVERIFY2(message, qPrintable(context + QStringLiteral(": not found")));
    QTEST(message->numerus, "counted");
}

void TranslationsTest::qmlSetsNoBareText_data()
{
    QTest::addColumn<QString>("file");
    const QDir sources(sourceDir() + QStringLiteral("/src"));
    QStringList files;
    for (QDirIterator it(sources.path(), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << sources.relativeFilePath(it.next());
    files.sort();
    QVERIFY(files.size() > 20);
    for (const QString &file : std::as_const(files))
        QTest::newRow(qPrintable(file)) << sources.filePath(file);
}

void TranslationsTest::qmlSetsNoBareText()
{
    QFETCH(QString, file);
    QFile qml(file);
    QVERIFY(qml.open(QIODevice::ReadOnly));
    const QStringList bare = bareTexts(QString::fromUtf8(qml.readAll()));
    QVERIFY2(bare.isEmpty(), qPrintable(QStringLiteral("not in qsTr: ") + bare.join(QStringLiteral("; "))));
}

void TranslationsTest::textsForTheViewsLookedUpWhenMade_data()
{
    QTest::addColumn<TextOf>("textOf");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("translated");
    // Translated as one text unless said otherwise.
    const auto row = [](const char *name, TextOf textOf, const char *english, const char *translated = nullptr) {
        const QString text = QString::fromUtf8(english);
        QTest::newRow(name) << textOf << text
                            << (translated ? QString::fromUtf8(translated) : QStringLiteral("⟦") + text + QStringLiteral("⟧"));
    };
    row("login: failure by keyword",
        [] { return LoginScreenState::_getUserFriendlyLoginError(QStringLiteral("RequestFailure [connection error]: The connection errored: refused")); },
        "Network error. Please check your internet connection and try again.");
    row("login: any other failure", [] { return LoginScreenState::_getUserFriendlyLoginError(QStringLiteral("Exception: boom")); },
        "Login failed. Please check your phone number and token, then try again.");
    row("registration: failure by keyword",
        [] { return RegisterScreenState::_getUserFriendlyRegisterError(QStringLiteral("Exception: user already exists")); },
        "This phone number is already registered. Please login or use a different number.");
    row("exam detail: failure by keyword", [] { return ExamDetailScreenState::_getUserFriendlyError(QStringLiteral("status code of 404")); },
        "This exam could not be found. It may have been removed.");
    row("PDF page: one message for two keywords", [] { return PdfViewerPageState::_getUserFriendlyError(QStringLiteral("Server returned 500")); },
        "Server error. Please try again later.");
    row("offline banner", [] { return StoredCopies::bannerText(QDateTime(QDate(2026, 12, 4), QTime(9, 12)), kNow); },
        "Offline · last updated Dec 4, 2026");
    row("attempt card: date line", [] { return ExamAttemptsScreenState::_formatRelativeDate(kNow.addSecs(-3 * 3600), kNow); }, "Today • 15:00");
    row("attempt card: score line", [] { return AttemptListModel::scoreLine(roadSigns()); }, "Score: 8/10 • 80.0%");
    row("attempt card: untitled", [] { return AttemptListModel::title(AttemptModel()); }, "Untitled Exam");
    // Said from the date line, read in the language it was written in.
    row("attempt card: spoken, days ago",
        [] { return AttemptListModel::spokenText(roadSigns(), ExamAttemptsScreenState::_formatRelativeDate(kNow.addDays(-3), kNow)); },
        "Road Signs, passed. Score 8 of 10, 80.0%. 3 days ago.", "⟦Road Signs, ⟦passed⟧. Score 8 of 10, 80.0%. ⟦3 day(s) ago⟧.⟧");
    row("attempt card: spoken, yesterday",
        [] { return AttemptListModel::spokenText(roadSigns(), ExamAttemptsScreenState::_formatRelativeDate(kNow.addDays(-1), kNow)); },
        "Road Signs, passed. Score 8 of 10, 80.0%. Yesterday at 18:00.",
        "⟦Road Signs, ⟦passed⟧. Score 8 of 10, 80.0%. ⟦Yesterday at 18:00⟧.⟧");
    row("attempt detail: duration", [] { return roadSigns().formattedDuration(); }, "2m 5s");
    using Failure = ExamProvider::AttemptsFailure;
    row("attempts failure: unreachable", [] { return ExamAttemptsScreenState::failureTextOf(Failure::Unreachable); },
        "Check your connection and try again.");
    row("attempts failure: unreadable", [] { return ExamAttemptsScreenState::failureTextOf(Failure::Unreadable); },
        "The school's server sent an answer this app cannot read.");
    row("attempts failure: server", [] { return ExamAttemptsScreenState::failureTextOf(Failure::ServerProblem); },
        "The school's server has a problem. Try again in a few minutes.");
    row("attempts failure: session", [] { return ExamAttemptsScreenState::failureTextOf(Failure::SessionEnded); },
        "Your session has ended. Sign out and sign in again.");
    row("waiting card: refusal without words", [] { return Outbox::refusalReason(HttpResponse{422, "Unprocessable Entity", {}, {}, {}, 0}); },
        "the server answered 422");
    // Texts handed to dialogs.
    row("dialog: remove a waiting attempt", [] { return ExamAttemptsScreenState::removeQuestion(QStringLiteral("Road Signs")); },
        "Your answers to \"Road Signs\" will be deleted from this device and not sent.");
    row("dialog: remove an untitled one", [] { return ExamAttemptsScreenState::removeQuestion(QString()); },
        "Your answers to \"Untitled Exam\" will be deleted from this device and not sent.",
        "⟦Your answers to \"⟦Untitled Exam⟧\" will be deleted from this device and not sent.⟧");
    // The failure's own text stays as it is; the sentence after it is the app's.
    row("dialog: submission failed, answers saved",
        [] { return TakeExamScreenState::failureMessage(QStringLiteral("RequestFailure [connection error]: refused"), true); },
        "RequestFailure [connection error]: refused\n\nYour answers are saved on this device and will be sent when you are back online.",
        "RequestFailure [connection error]: refused\n\n⟦Your answers are saved on this device and will be sent when you are back online.⟧");
    row("dialog: submission failed", [] { return TakeExamScreenState::failureMessage(QStringLiteral("Exception: boom"), false); },
        "Exception: boom", "Exception: boom");
}

void TranslationsTest::textsForTheViewsLookedUpWhenMade()
{
    QFETCH(TextOf, textOf);
    // English as written first: a text looked up once and kept would stay so
    // under the marking catalogue below.
    QTEST(textOf(), "english");
    {
        MarkingTranslator marking(m_found);
        QTEST(textOf(), "translated");
    }
    QTEST(textOf(), "english");
}

void TranslationsTest::englishCatalogueIsCurrentAndComplete()
{
    // lupdate, as the build's update_translations runs it, over a copy of the
    // catalogue: nothing may change.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("qorvan_en.ts"));
    QVERIFY(QFile::copy(englishCatalogue(), copy));
    QString output;
    QVERIFY2(runLupdate(QStringList{QStringLiteral("-pluralonly"), QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-no-obsolete")}
                            << allSources() << QStringLiteral("-ts") << copy,
                        &output),
             qPrintable(output));
    const QList<Message> committed = messagesOf(englishCatalogue());
    const QList<Message> current = messagesOf(copy);
    QVERIFY(!committed.isEmpty());
    QVERIFY2(current == committed, "translations/qorvan_en.ts is out of date: cmake --build <build> --target update_translations, "
                                   "then give each new counted text its English forms");
    for (const Message &message : committed) {
        const QString name = message.context + QStringLiteral(": ") + message.source;
        QVERIFY2(message.numerus, qPrintable(name));
        QVERIFY2(message.finished, qPrintable(name));
        QCOMPARE(message.forms.size(), 2); // English: one, and more than one
        QVERIFY2(!message.forms[0].isEmpty() && !message.forms[1].isEmpty(), qPrintable(name));
        QVERIFY2(message.forms[1].contains(QStringLiteral("%n")), qPrintable(name));
    }
}

void TranslationsTest::countedTextsReadInEnglish_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1 << "1 attempt";
    QTest::newRow("none") << 0 << "0 attempts";
    QTest::newRow("three") << 3 << "3 attempts";
    QTest::newRow("many") << 1000 << "1000 attempts";
}

void TranslationsTest::countedTextsReadInEnglish()
{
    QFETCH(int, count);
    QVERIFY(!installTranslations(QLocale(QLocale::English, QLocale::UnitedKingdom)).isEmpty());
    QTEST(QCoreApplication::translate("ExamStanding", "%n attempt(s)", nullptr, count), "text");
}

void TranslationsTest::catalogueChosenFromUiLanguages_data()
{
    QTest::addColumn<QLocale>("languages");
    QTest::newRow("English, US") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("English, Zimbabwe") << QLocale(QLocale::English, QLocale::Zimbabwe);
    // No catalogue of its own yet: the texts stay in English, with English counts.
    QTest::newRow("Shona") << QLocale(QLocale::Shona, QLocale::Zimbabwe);
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("C") << QLocale::c();
}

void TranslationsTest::catalogueChosenFromUiLanguages()
{
    QFETCH(QLocale, languages);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString catalogue = installTranslations(languages);
    QCOMPARE(catalogue, QStringLiteral(":/i18n/qorvan_en.qm"));
    QCOMPARE(QCoreApplication::translate("ExamStanding", "%n attempt(s)", nullptr, 1), QStringLiteral("1 attempt"));
    // Numbers and dates keep their form.
    QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
    QCOMPARE(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1,234.5"));
}

QTEST_GUILESS_MAIN(TranslationsTest)
#include "test_translations.moc"
