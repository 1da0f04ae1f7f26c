// What a short session writes on standard output, byte for byte, against the
// lines kept in tests/fixtures/session_output.txt; and that the logging
// settings of the environment (rules, a configuration file, a message
// pattern) change none of those lines, only add the detail lines when asked.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The detail lines (by their beginning) that are off unless their category's
// debug output is turned on.
const QStringList kDetailLines = {
    QStringLiteral("⚡ PDF opened while its page was made"),
};

bool isDetailLine(const QString &line)
{
    for (const QString &prefix : kDetailLines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

QString fixturePath()
{
    return QStringLiteral(QORVAN_SOURCE_DIR "/tests/fixtures/session_output.txt");
}

// The run's variable parts replaced by fixed marks: the session's folder,
// loopback ports (and the cache names made from them), local times and the
// frames of stack traces.
QString masked(QString out, const QString &folder)
{
    out.replace(folder, QStringLiteral("<folder>"));
    static const QRegularExpression port(QStringLiteral("127\\.0\\.0\\.1:\\d+"));
    out.replace(port, QStringLiteral("127.0.0.1:<port>"));
    // A cached document's name is made from its URL, port included.
    static const QRegularExpression cacheKey(QStringLiteral("pdf_[0-9a-f]{16}\\.pdf"));
    out.replace(cacheKey, QStringLiteral("pdf_<key of the URL>.pdf"));
    static const QRegularExpression localTime(QStringLiteral("\\b\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}\\b"));
    out.replace(localTime, QStringLiteral("<time>"));
    static const QRegularExpression httpDate(QStringLiteral("[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT"));
    out.replace(httpDate, QStringLiteral("<http date>"));
    static const QRegularExpression stackStart(QStringLiteral("(?m)^Stack trace: .*$"));
    out.replace(stackStart, QStringLiteral("Stack trace: <frames>"));
    static const QRegularExpression frame(QStringLiteral("(?m)^#\\d+ .*\\n"));
    out.replace(frame, QString());
    return out;
}

using Variables = QMap<QString, QString>;

struct Run
{
    QString out;
    QString err;
};

Run runSession(const Variables &variables)
{
    QTemporaryDir folder;
    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_LOGGING_RULES", "QT_MESSAGE_PATTERN", "QT_LOGGING_CONF", "QT_LOGGING_TO_CONSOLE"})
        environment.remove(QString::fromLatin1(name));
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    runner.setProcessEnvironment(environment);
    runner.start(QStringLiteral(QORVAN_SESSION_RUNNER), {folder.path()});
    if (!runner.waitForFinished(120000))
        return {QString(), QStringLiteral("the session did not end")};
    Run run{masked(QString::fromUtf8(runner.readAllStandardOutput()), folder.path()),
            QString::fromUtf8(runner.readAllStandardError())};
    if (runner.exitStatus() != QProcess::NormalExit || runner.exitCode() != 0)
        run.err.prepend(QStringLiteral("exit code %1\n").arg(runner.exitCode()));
    return run;
}

QString fixture()
{
    QFile file(fixturePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString withoutDetailLines(const QString &text)
{
    QStringList kept;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!isDetailLine(line))
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

// Where two outputs first differ, for the failure message.
QString firstDifference(const QString &actual, const QString &expected)
{
    const QStringList a = actual.split(QLatin1Char('\n'));
    const QStringList e = expected.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < qMax(a.size(), e.size()); ++i) {
        if (a.value(i) != e.value(i))
            return QStringLiteral("line %1:\n  actual:   %2\n  expected: %3").arg(i + 1).arg(a.value(i), e.value(i));
    }
    return QString();
}

} // namespace

class LogOutputTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void session_data();
    void session();
};

void LogOutputTest::session_data()
{
    QTest::addColumn<Variables>("variables");
    QTest::addColumn<QString>("loggingFile"); // a logging configuration file, named by QT_LOGGING_CONF
    QTest::addColumn<bool>("withDetail");

    using Vars = Variables;
    QTest::newRow("as set up") << Vars{} << QString() << false;
    QTest::newRow("every category off") << Vars{{"QT_LOGGING_RULES", "*=false"}} << QString() << false;
    QTest::newRow("ours off") << Vars{{"QT_LOGGING_RULES", "qorvan.*=false"}} << QString() << false;
    QTest::newRow("off in a configuration file") << Vars{} << QStringLiteral("[Rules]\n*=false\n") << false;
    QTest::newRow("a message pattern")
        << Vars{{"QT_MESSAGE_PATTERN", "%{time process} %{type} [%{category}] \"%{message}\" %{if-debug}%{file}%{endif}"}}
        << QString() << false;
    QTest::newRow("detail on") << Vars{{"QT_LOGGING_RULES", "qorvan.*.debug=true"}} << QString() << true;
    QTest::newRow("detail on, with a pattern")
        << Vars{{"QT_LOGGING_RULES", "qorvan.*.debug=true"}, {"QT_MESSAGE_PATTERN", "%{type}: %{message}"}} << QString() << true;
}

void LogOutputTest::session()
{
    QFETCH(Variables, variables);
    QFETCH(QString, loggingFile);
    QFETCH(bool, withDetail);

    const QString all = fixture();
    QVERIFY2(!all.isEmpty(), qPrintable(fixturePath()));
    QTemporaryDir settings;
    if (!loggingFile.isEmpty()) {
        QFile file(settings.filePath(QStringLiteral("logging.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(loggingFile.toUtf8());
        variables.insert(QStringLiteral("QT_LOGGING_CONF"), file.fileName());
    }
    const Run run = runSession(variables);
    QVERIFY2(!run.out.isEmpty(), qPrintable(run.err));
    QVERIFY2(!run.err.startsWith(QLatin1String("exit code")) && !run.err.startsWith(QLatin1String("the session")), qPrintable(run.err));

    const QString expected = withDetail ? all : withoutDetailLines(all);
    QVERIFY2(run.out == expected, qPrintable(firstDifference(run.out, expected)));
    // None of the app's lines goes to standard error, whatever the pattern.
    for (const char *line : {"Django server", "🔴", "📡", "📦", "PDF"})
        QVERIFY2(!run.err.contains(QString::fromUtf8(line)), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(LogOutputTest)
#include "test_log_output.moc"
