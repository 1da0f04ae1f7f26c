// The learner's texts and their catalogue: lupdate finds the texts of the
// screens (QML and C++), the English catalogue in the sources is what lupdate
// makes of them today with every counted text given its two English forms,
// the compiled catalogue is chosen from the system's UI languages, and the
// default locale (numbers, dates) is left alone.
#include "app/translations.h"
#include "screens/exams/question_navigator.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

} // namespace

class TranslationsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lupdateFindsTheScreensTexts();
    void englishCatalogueIsCurrentAndComplete();
    void countedTextsReadInEnglish_data();
    void countedTextsReadInEnglish();
    void catalogueChosenFromUiLanguages_data();
    void catalogueChosenFromUiLanguages();
};

void TranslationsTest::lupdateFindsTheScreensTexts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ts = dir.filePath(QStringLiteral("found.ts"));
    QString output;
    // With the sources' include path, as the build runs it: C++ classes are
    // known with their namespace.
    QVERIFY2(runLupdate({QStringLiteral("-I"), QStringLiteral("src"), QStringLiteral("src/widgets/ProgressChart.qml"), QStringLiteral("src/screens/exams/GoToQuestionPopup.qml"),
                         QStringLiteral("src/screens/exams/question_navigator.cpp"), QStringLiteral("src/screens/exams/exam_standing.cpp"),
                         QStringLiteral("-ts"), ts},
                        &output),
             qPrintable(output));
    const QList<Message> messages = messagesOf(ts);
    // A QML text, under its file's name; C++ texts under their class.
    QVERIFY(find(messages, QStringLiteral("ProgressChart"), QStringLiteral("Progress")));
    QVERIFY(find(messages, QStringLiteral("ProgressChart"), QStringLiteral("Not passed")));
    QVERIFY(find(messages, QStringLiteral("GoToQuestionPopup"), QStringLiteral("Go to question")));
    QVERIFY(find(messages, QStringLiteral("qorvan::QuestionNavigatorModel"), QStringLiteral("Question %1")));
    const auto counted = find(messages, QStringLiteral("ExamStanding"), QStringLiteral("%n attempt(s)"));
    QVERIFY(counted);
    QVERIFY(counted->numerus);
    // The contexts are those the program asks for at run time.
    QCOMPARE(QString::fromLatin1(QuestionNavigatorModel::staticMetaObject.className()), QStringLiteral("qorvan::QuestionNavigatorModel"));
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
    QVERIFY2(runLupdate({QStringLiteral("-pluralonly"), QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-no-obsolete"),
                         QStringLiteral("-I"), QStringLiteral("src"), QStringLiteral("-extensions"), QStringLiteral("cpp,h,qml"), QStringLiteral("src"), QStringLiteral("-ts"), copy},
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
