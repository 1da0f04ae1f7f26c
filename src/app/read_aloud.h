#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qorvan {

// Reading a question and its options aloud.
//
// The speech engine itself (Qt TextToSpeech) is reached only through its QML
// import, in SpeechEngine.qml, which SpeechOutput loads when the learner first
// asks for a reading: the program links neither Qt TextToSpeech nor Qt
// Multimedia, and loading them costs some 10 MB that stay for the rest of the
// run, so a learner who never listens never pays it. Whether the control is
// shown is judged before that from the installed files and the sound server's
// socket alone (readaloud::speechProblem).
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

// What the engines need, as found on this machine.
struct SpeechSetup {
    QStringList qmlImportPaths; // where the speech module's qmldir may be
    QStringList pluginPaths;    // where its engines' plugins may be (a texttospeech folder in each)
    QString pulseServer;        // $PULSE_SERVER
    QString pulseRuntimePath;   // $PULSE_RUNTIME_PATH
    QString runtimeDir;         // $XDG_RUNTIME_DIR
    QString speechdAddress;     // $SPEECHD_ADDRESS
    QStringList executablePaths; // $PATH
    static SpeechSetup ofThisProcess(const QStringList &qmlImportPaths);
};
// Why no engine could speak here, judged from files and sockets alone (nothing
// is loaded), in the engines' own order (flite, which plays through a sound
// server, then speech-dispatcher, then any other); empty when one may. The
// engine itself has the last word once it is loaded.
QString speechProblem(const SpeechSetup &setup);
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

    // The component that wraps the engine; tests put a recording one in its
    // place, which is then the only judge of whether it can speak.
    void setEngineSource(const QUrl &source)
    {
        m_engineSource = source;
        m_checkFiles = false;
    }
    // The machine that prepare() judges, in place of this process's own.
    void setSpeechSetup(const readaloud::SpeechSetup &setup)
    {
        m_setup = setup;
        m_checkFiles = true;
    }

    // Judges, once, whether an engine may speak here (see speechProblem);
    // when none can, says why in one log line. Loads nothing.
    Q_INVOKABLE void prepare();
    bool prepared() const { return m_prepared; }
    // An engine may speak: the controls are shown. The engine is loaded by the first say().
    bool available() const { return m_prepared && !m_off; }
    bool loaded() const { return m_engine != nullptr; }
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
    // Loads the engine component, once; when it cannot speak after all, the
    // controls go, with one log line.
    bool load();
    void turnOff(const QString &why);
    void finishReading();

    QQmlEngine *m_qmlEngine;
    QUrl m_engineSource;
    bool m_checkFiles = true;
    std::optional<readaloud::SpeechSetup> m_setup;
    bool m_prepared = false;
    bool m_off = false;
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
