#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

// Reading a question and its options aloud.
//
// The speech engine itself (Qt TextToSpeech) is reached only through its QML
// import, in SpeechEngine.qml, which SpeechOutput loads when the first page
// with a read-aloud control opens: the program links neither Qt TextToSpeech
// nor Qt Multimedia, and start-up and the home screen never touch them.
//
// Every text goes to the engine through SpeechOutput::say, one at a time: Qt
// 6.4's engines have say and stop and no queue of their own, so a new text
// first stops the one being read, and pressing R again and again never lines
// up more than one utterance.

// The texts read aloud, built from what the learner sees.
namespace readaloud {
// "Question 3 of 20. Which sign is this? Option 1: No entry. Option 2: No
// parking." and, with an option picked (`picked` from 0, -1 for none), " Your
// choice: option 1." An empty option reads "Option 2: no text.".
QString questionText(int number, int count, const QString &question, const QStringList &options, int picked = -1);
// An answer of a stored attempt: "Question 3. Which sign is this? Your
// answer: No entry." and, when it was wrong, " Correct answer: No parking."
QString answerText(int number, const QString &question, const QString &selected, const QString &correct, bool isCorrect);
// A practice card: as questionText (a flip card has no options) and, once
// the page shows the correct answer (a wrong check, a flip card turned),
// " Correct answer: Stop completely."
QString cardText(int number, int count, const QString &question, const QStringList &options, int picked, const QString &correct,
                 bool correctShown);
} // namespace readaloud

// The run's one speech engine, as the views and the pages' ReadAloud objects
// see it: whether it can speak at all, the text it is reading and for whom,
// and the slower rate that Shift+R turns on and off (kept in the preference
// store). One per QML engine.
class SpeechOutput : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Speech)
    QML_SINGLETON
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(QString engineName READ engineName NOTIFY availableChanged)
    Q_PROPERTY(bool slow READ slow NOTIFY slowChanged)
    // The engine's own state (0 ready, 1 speaking, 2 paused, 3 error); 3 while there is none.
    Q_PROPERTY(int engineState READ engineState NOTIFY engineStateChanged)
public:
    static constexpr auto kSlowPreference = "readAloudSlow";
    static constexpr double kSlowRate = -0.4;
    enum EngineState { Ready = 0, Speaking = 1, Paused = 2, Error = 3 };

    explicit SpeechOutput(QQmlEngine *engine, QObject *parent = nullptr);
    ~SpeechOutput() override;
    static SpeechOutput *create(QQmlEngine *engine, QJSEngine *);
    // The one of `engine` (made on first use).
    static SpeechOutput *of(QQmlEngine *engine);

    // The component that wraps the engine; tests put a recording one in its place.
    void setEngineSource(const QUrl &source) { m_engineSource = source; }

    // Loads the engine component, once; when no engine can speak, says why in one log line.
    Q_INVOKABLE void prepare();
    bool prepared() const { return m_prepared; }
    bool available() const { return m_engine != nullptr; }
    QString engineName() const;
    bool slow() const { return m_slow; }
    void setSlow(bool slow);
    int engineState() const;

    // Reads `text` for `owner` (a page's ReadAloud) under `key` (what it is:
    // a question, a card), stopping whatever was being read. False without an engine.
    bool say(QObject *owner, const QString &key, const QString &text);
    // Stops the reading, if `owner` is the one it is for (any reading when none).
    void stop(QObject *owner = nullptr);
    // What is being read, and for whom (none once the engine has finished).
    QObject *owner() const { return m_owner; }
    QString key() const { return m_key; }

Q_SIGNALS:
    void availableChanged();
    void slowChanged();
    void engineStateChanged();
    // The reading has started, ended or been stopped.
    void readingChanged();
    // Every text as it goes to the engine, at its rate.
    void uttered(const QString &text, double rate);

private Q_SLOTS:
    void engineStateChange();

private:
    void finishReading();

    QQmlEngine *m_qmlEngine;
    QUrl m_engineSource;
    bool m_prepared = false;
    bool m_slow = false;
    QObject *m_engine = nullptr; // the engine component, a child of this
    QPointer<QObject> m_owner;
    QString m_key;
    bool m_reading = false;
    bool m_heard = false; // the engine has been speaking since the last say
};

// A page's read-aloud: the texts of what it shows (built here, so that what
// is read is what the page shows), and the one reading it has going, stopped
// when the page stops being the one shown or goes away.
class ReadAloud : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    // False while the page is not the one shown: nothing is read, and what was being read stops.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // The key of what this page is having read, empty when nothing.
    Q_PROPERTY(QString readingKey READ readingKey NOTIFY readingKeyChanged)
public:
    explicit ReadAloud(QObject *parent = nullptr);
    ~ReadAloud() override;
    void classBegin() override {}
    void componentComplete() override;

    bool available() const { return m_output && m_output->available(); }
    bool active() const { return m_active; }
    void setActive(bool active);
    QString readingKey() const;

    // Readies the engine (the first page with a control does it).
    Q_INVOKABLE void prepare();
    // The control: reads `text` under `key`, or stops when that is what is being read.
    Q_INVOKABLE bool toggle(const QString &key, const QString &text);
    // Shift+R: the slower rate on or off (remembered), and `text` read again at it.
    Q_INVOKABLE bool toggleSlow(const QString &key, const QString &text);
    Q_INVOKABLE void stop();

    // The texts (see readaloud::questionText and answerText), from the records the pages hold:
    // a questionModel with the picked option's position (undefined for none),
    Q_INVOKABLE QString questionText(const QVariant &question, int number, int count, const QVariant &picked) const;
    // a studentAnswer,
    Q_INVOKABLE QString answerText(const QVariant &answer, int number) const;
    // and a practice card (`picked` from 0, -1 for none).
    Q_INVOKABLE QString cardText(int number, int count, const QString &question, const QStringList &options, int picked,
                                 const QString &correct, bool correctShown) const;

Q_SIGNALS:
    void availableChanged();
    void activeChanged();
    void readingKeyChanged();

private:
    bool connectOutput();

    QPointer<SpeechOutput> m_output;
    bool m_active = true;
};

} // namespace qorvan
