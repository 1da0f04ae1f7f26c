/*
 * Builds the sentences that are read, judges from files and the environment whether an engine may
 * speak, and drives the engine for the pages. A ReadAloud finds the SpeechOutput of its QML engine
 * and hands it texts; prepare() has to come before the first say(), since nothing is loaded until
 * available() is true. say() records owner and key and passes the text on, and the component's
 * state changes come back through engineStateChange(), which ends the reading. The component is
 * reached by name only, so its say, stop, rate, state, engineName and problem have to keep those
 * names.
 */
#include "app/read_aloud.h"

#include "app/app_context.h"
#include "models/attempt_model.h"
#include "models/exam.h"
#include "services/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaProperty>
#include <QQmlComponent>

#include <algorithm>

namespace qorvan {

namespace readaloud {

namespace {

// A text as one sentence: white space (line breaks too) folded to single
// spaces, and a full stop added unless it already ends a sentence.
QString sentence(const QString &text)
{
    QString folded = text.simplified();
    // back() must not be called on an empty string. The empty result also lets append() drop the
    // part instead of reading a lone full stop.
    if (folded.isEmpty())
        return folded;
    // Only the last character counts: "No entry" becomes "No entry." while "Which sign?" stays as
    // it is.
    static const QString kEnds = QStringLiteral(".?!:;…。？！");
    if (!kEnds.contains(folded.back()))
        folded += QLatin1Char('.');
    return folded;
}

// What an empty text reads as.
QString orNoText(const QString &text)
{
    // White space alone counts as no text. Otherwise the text goes back unfolded, as sentence()
    // does that later.
    return text.simplified().isEmpty() ? QObject::tr("no text") : text;
}

// Joins parts with one space. An empty part adds nothing, so a question without text leaves no
// double space.
void append(QString &to, const QString &part)
{
    if (part.isEmpty())
        return;
    if (!to.isEmpty())
        to += QLatin1Char(' ');
    to += part;
}

} // namespace

QString questionText(int number, int count, const QString &question, const QStringList &options, int picked)
{
    QString text = QObject::tr("Question %1 of %2.").arg(number).arg(count);
    append(text, sentence(question));
    // The option's text goes in with the last arg(), so a "%1" inside it is read as it stands and
    // not replaced.
    for (qsizetype i = 0; i < options.size(); ++i)
        append(text, sentence(QObject::tr("Option %1: %2").arg(i + 1).arg(orNoText(options[i]))));
    // Positions count from 0 but are spoken from 1: picked 1 of two options reads "option 2". A
    // position outside the list, -1 included, leaves the sentence out.
    if (picked >= 0 && picked < options.size())
        append(text, QObject::tr("Your choice: option %1.").arg(picked + 1));
    return text;
}

// An empty question is skipped, but an empty answer is spoken: a wrong answer with nothing
// selected reads "Your answer: no text." before the correct one.
QString answerText(int number, const QString &question, const QString &selected, const QString &correct, bool isCorrect)
{
    QString text = QObject::tr("Question %1.").arg(number);
    append(text, sentence(question));
    append(text, sentence(QObject::tr("Your answer: %1").arg(orNoText(selected))));
    if (!isCorrect)
        append(text, sentence(QObject::tr("Correct answer: %1").arg(orNoText(correct))));
    return text;
}

QString cardText(int number, int count, const QString &question, const QStringList &options, int picked, const QString &correct,
                 bool correctShown)
{
    QString text = questionText(number, count, question, options, picked);
    if (correctShown)
        append(text, sentence(QObject::tr("Correct answer: %1").arg(orNoText(correct))));
    return text;
}

SpeechSetup SpeechSetup::ofThisProcess(const QStringList &qmlImportPaths)
{
    SpeechSetup setup;
    setup.qmlImportPaths = qmlImportPaths;
    setup.pluginPaths = QCoreApplication::libraryPaths();
    // An unset variable reads as empty, and only then is the system-wide socket tried. It was just
    // seen to exist, so soundServer() then says yes through this field alone.
    setup.pulseServer = qEnvironmentVariable("PULSE_SERVER");
    // A server for the whole system, where a desktop runs one.
    if (setup.pulseServer.isEmpty() && QFileInfo::exists(QStringLiteral("/run/pulse/native")))
        setup.pulseServer = QStringLiteral("unix:/run/pulse/native");
    setup.pulseRuntimePath = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    setup.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    setup.speechdAddress = qEnvironmentVariable("SPEECHD_ADDRESS");
    // speechDispatcher() adds "/speech-dispatcher" to each folder, so an empty part would point at
    // the root folder.
    setup.executablePaths = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return setup;
}

namespace {

// An unset variable arrives as an empty folder; without the first test "native" would be looked
// for as "/native".
bool exists(const QString &folder, const char *name)
{
    return !folder.isEmpty() && QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(name));
}

// An address in $PULSE_SERVER or $SPEECHD_ADDRESS: a socket that is not
// there cannot answer; any other kind (a host, a port) may.
bool reachable(QString address, QLatin1String unixPrefix)
{
    // "{id}unix:/run/pulse/native" becomes "unix:/run/pulse/native" here and "/run/pulse/native"
    // below. Without a closing brace indexOf() gives -1, and mid(0) leaves the address whole.
    if (address.startsWith(QLatin1Char('{'))) // PulseAudio's "{machine id}" before the address
        address = address.mid(address.indexOf(QLatin1Char('}')) + 1);
    // Only a path is looked up on disk. Something like "tcp:host" is neither prefixed nor a path,
    // so it passes merely for not being empty; no connection is tried.
    if (address.startsWith(unixPrefix))
        address = address.mid(unixPrefix.size());
    else if (!address.startsWith(QLatin1Char('/')))
        return !address.isEmpty();
    return QFileInfo::exists(address);
}

// Where a PulseAudio server (or PipeWire's stand-in for one) listens, as its
// clients look for it; Qt Multimedia plays through one on Linux.
bool soundServer(const SpeechSetup &setup)
{
    // One reachable server in the list is enough. A server named here also rules out the two
    // default sockets below, even when none of those named can be reached.
    if (!setup.pulseServer.isEmpty()) {
        const QStringList servers = setup.pulseServer.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return std::any_of(servers.begin(), servers.end(), [](const QString &server) { return reachable(server, QLatin1String("unix:")); });
    }
    return exists(setup.pulseRuntimePath, "native") || exists(setup.runtimeDir, "pulse/native");
}

// speech-dispatcher running, or installed (its client library starts it).
bool speechDispatcher(const SpeechSetup &setup)
{
    if (!setup.speechdAddress.isEmpty()) {
        // The part before the first space is the address judged; the rest is ignored.
        const QString address = setup.speechdAddress.section(QLatin1Char(' '), 0, 0);
        if (address != QLatin1String("unix_socket")) // that alone: the usual socket, below
            return reachable(address, QLatin1String("unix_socket:"));
    }
    if (exists(setup.runtimeDir, "speech-dispatcher/speechd.sock"))
        return true;
    return std::any_of(setup.executablePaths.begin(), setup.executablePaths.end(), [](const QString &folder) {
        const QFileInfo program(folder + QStringLiteral("/speech-dispatcher"));
        // A folder can carry the execute permission too, hence the test for a file.
        return program.isFile() && program.isExecutable();
    });
}

} // namespace

QString speechProblem(const SpeechSetup &setup)
{
    const auto hasModule = [](const QString &folder) { return exists(folder, "QtTextToSpeech/qmldir"); };
    if (std::none_of(setup.qmlImportPaths.begin(), setup.qmlImportPaths.end(), hasModule))
        return QStringLiteral("the speech module is not installed");
    // The engines, named as Qt names them: libqtexttospeech_<name>.so.
    static const QLatin1String kPrefix("libqtexttospeech_");
    QStringList engines;
    for (const QString &folder : setup.pluginPaths) {
        const QStringList files = QDir(folder + QStringLiteral("/texttospeech")).entryList({kPrefix + QLatin1String("*.so")}, QDir::Files);
        for (const QString &file : files) {
            // "libqtexttospeech_flite.so" loses its prefix and then the three characters of ".so",
            // which leaves "flite".
            const QString name = file.mid(kPrefix.size()).chopped(3);
            // The pattern also matches a file with nothing between prefix and ".so". An engine
            // found in two plugin folders is kept once, so its problem is not reported twice.
            if (!name.isEmpty() && !engines.contains(name))
                engines << name;
        }
    }
    if (engines.isEmpty())
        return QStringLiteral("no speech engine is installed");
    QStringList problems;
    // The order shapes only the message, since one usable engine gives the empty answer wherever
    // it stands. {"other", "speechd", "flite"} becomes flite, speechd, other; the stable sort
    // keeps engines of equal rank as they were found.
    const auto rank = [](const QString &name) { return name == QLatin1String("flite") ? 0 : name == QLatin1String("speechd") ? 1 : 2; };
    std::stable_sort(engines.begin(), engines.end(), [&](const QString &a, const QString &b) { return rank(a) < rank(b); });
    for (const QString &name : std::as_const(engines)) {
        if (name == QLatin1String("flite")) {
            if (soundServer(setup))
                return {};
            problems << QStringLiteral("flite: no sound server is running");
        } else if (name == QLatin1String("speechd")) {
            if (speechDispatcher(setup))
                return {};
            problems << QStringLiteral("speechd: speech-dispatcher is neither running nor installed");
        } else {
            return {}; // an engine of its own kind: only loading it can tell
        }
    }
    // Reached only when each engine found has added its reason, so the result is never empty here.
    // prepare() relies on that, as it takes an empty string to mean that an engine may speak.
    return problems.join(QStringLiteral("; "));
}

} // namespace readaloud

// ---------------------------------------------------------------------------

SpeechOutput::SpeechOutput(QQmlEngine *engine, QObject *parent)
    : QObject(parent), m_qmlEngine(engine), m_engineSource(QStringLiteral("qrc:/Qorvan/widgets/SpeechEngine.qml"))
{
    // Without a context or a stored value the rate stays normal. The engine learns of it later, in
    // load().
    if (AppContext *context = AppContext::current())
        m_slow = context->preferences().boolValue(QString::fromLatin1(kSlowPreference)).value_or(false);
}

SpeechOutput::~SpeechOutput()
{
    // The component is a child, deleted by ~QObject after this body, so it can still be told to
    // stop.
    if (m_engine && m_reading)
        QMetaObject::invokeMethod(m_engine, "stop");
}

SpeechOutput *SpeechOutput::create(QQmlEngine *engine, QJSEngine *)
{
    return new SpeechOutput(engine);
}

SpeechOutput *SpeechOutput::of(QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // The id is looked up once and kept for the process, so the QML module has to be registered
    // before the first call with an engine.
    static const int type = qmlTypeId("Qorvan", 1, 0, "Speech");
    return engine->singletonInstance<SpeechOutput *>(type);
}

void SpeechOutput::prepare()
{
    if (m_prepared)
        return;
    // Set before the check, so that available() depends on m_off alone from here on. A second call
    // changes nothing, even after another setup has been given.
    m_prepared = true;
    if (m_checkFiles) {
        const QString why =
            readaloud::speechProblem(m_setup ? *m_setup : readaloud::SpeechSetup::ofThisProcess(m_qmlEngine->importPathList()));
        if (!why.isEmpty()) {
            turnOff(why);
            return;
        }
    }
    Q_EMIT availableChanged();
}

void SpeechOutput::turnOff(const QString &why)
{
    // Set before the signal, so that listeners reading available() already get false. Nothing
    // clears it: one failure turns reading off for the life of this object.
    m_off = true;
    logLine(lcApp(), QStringLiteral("⚠️ Read aloud is off: %1").arg(oneLine(why)));
    Q_EMIT availableChanged();
}

bool SpeechOutput::load()
{
    if (m_engine)
        return true;
    // Also false before prepare() has run, in which case nothing is logged and a later call can
    // still load.
    if (!available())
        return false;
    QQmlComponent component(m_qmlEngine, m_engineSource);
    // A component still loading is not ready either and counts as a failure, so the source has to
    // load at once, as a local qrc file does.
    QObject *engine = component.isReady() ? component.create() : nullptr;
    if (!engine) {
        turnOff(QStringLiteral("the speech module cannot be loaded (%1)").arg(component.errorString().trimmed()));
        return false;
    }
    const QString name = engine->property("engineName").toString();
    // An empty name is how the component says that it has no engine. Its reason has to be read
    // before the object is deleted.
    if (name.isEmpty()) {
        const QString why = engine->property("problem").toString();
        delete engine;
        turnOff(why);
        return false;
    }
    // m_engine is a plain pointer, so the JavaScript garbage collector must not delete the object;
    // the parent set next ties its life to this one.
    QQmlEngine::setObjectOwnership(engine, QQmlEngine::CppOwnership);
    engine->setParent(this);
    m_engine = engine;
    m_engine->setProperty("rate", m_slow ? kSlowRate : 0.0);
    const QMetaObject *meta = engine->metaObject();
    // The component's type is known only at run time, so its notify signal is connected by index.
    // The slot is looked up by its text, which has to change along with the method's name. Without
    // this connection a reading would end only through stop().
    const QMetaProperty state = meta->property(meta->indexOfProperty("state"));
    if (state.hasNotifySignal()) {
        const int slot = metaObject()->indexOfMethod("engineStateChange()");
        QMetaObject::connect(engine, state.notifySignalIndex(), this, slot);
    }
    logLine(lcApp(), QStringLiteral("✅ Read aloud uses the %1 engine").arg(name));
    // engineState() answered Error until m_engine was set, so its readers have to ask again.
    Q_EMIT engineStateChanged();
    return true;
}

QString SpeechOutput::engineName() const
{
    return m_engine ? m_engine->property("engineName").toString() : QString();
}

int SpeechOutput::engineState() const
{
    return m_engine ? m_engine->property("state").toInt() : Error;
}

// Stores the choice for later runs and passes the rate to a loaded engine; it does not restart a
// reading. ReadAloud::toggleSlow() does that by calling say() afterwards.
void SpeechOutput::setSlow(bool slow)
{
    if (m_slow == slow)
        return;
    m_slow = slow;
    if (AppContext *context = AppContext::current())
        context->preferences().setBool(QString::fromLatin1(kSlowPreference), slow);
    if (m_engine)
        m_engine->setProperty("rate", slow ? kSlowRate : 0.0);
    Q_EMIT slowChanged();
}

bool SpeechOutput::say(QObject *owner, const QString &key, const QString &text)
{
    if (!load())
        return false;
    // The stop comes before the new owner and key are stored: if the component reports its state
    // at once, engineStateChange() ends the old reading and not the new one.
    if (m_reading || engineState() == Speaking)
        QMetaObject::invokeMethod(m_engine, "stop");
    m_owner = owner;
    m_key = key;
    m_reading = true;
    // Until Speaking is reported for this text, a Ready left from before must not count as its
    // end. Both flags are set before the component's say, which may report back during the call.
    m_heard = false;
    const double rate = m_slow ? kSlowRate : 0.0;
    m_engine->setProperty("rate", rate);
    Q_EMIT uttered(text, rate);
    QMetaObject::invokeMethod(m_engine, "say", Q_ARG(QString, text));
    Q_EMIT readingChanged();
    // True means that the text was handed over; a later failure shows only as the end of the
    // reading.
    return true;
}

void SpeechOutput::stop(QObject *owner)
{
    // A page can stop only its own reading, so one that goes away does not silence the next.
    // m_reading is set only after load() has succeeded, so m_engine is not null below.
    if (!m_reading || (owner && owner != m_owner))
        return;
    QMetaObject::invokeMethod(m_engine, "stop");
    finishReading();
}

void SpeechOutput::finishReading()
{
    // The component's stop may already have ended the reading through engineStateChange() when
    // stop() gets here; this test keeps readingChanged to one signal.
    if (!m_reading)
        return;
    m_reading = false;
    m_owner = nullptr;
    m_key.clear();
    Q_EMIT readingChanged();
}

void SpeechOutput::engineStateChange()
{
    // A usual run is Ready (ignored, m_heard is false), Speaking (m_heard turns true), then Ready
    // again, which ends the reading. Paused leaves it going.
    const int state = engineState();
    if (state == Speaking)
        m_heard = true;
    // The end of this reading: the engine is ready again after speaking it, or failed.
    if (m_reading && (state == Error || (state == Ready && m_heard)))
        finishReading();
    Q_EMIT engineStateChanged();
}

// ---------------------------------------------------------------------------

ReadAloud::ReadAloud(QObject *parent) : QObject(parent) {}

ReadAloud::~ReadAloud()
{
    if (m_output)
        m_output->stop(this);
}

void ReadAloud::componentComplete()
{
    connectOutput();
}

// At the end of its creation, or before, when a control of the page it
// belongs to asks first (a list's delegates can be completed before it).
bool ReadAloud::connectOutput()
{
    if (m_output)
        return true;
    // Without a QML engine this gives null, and the next caller tries again.
    m_output = SpeechOutput::of(qmlEngine(this));
    if (!m_output)
        return false;
    connect(m_output, &SpeechOutput::availableChanged, this, &ReadAloud::availableChanged);
    connect(m_output, &SpeechOutput::readingChanged, this, &ReadAloud::readingKeyChanged);
    // Bindings may have read available() as false while there was no output yet.
    Q_EMIT availableChanged();
    return true;
}

void ReadAloud::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // Stopped before the signal, so that listeners no longer find a reading of this page. Turning
    // active on again starts nothing.
    if (!active)
        stop();
    Q_EMIT activeChanged();
}

QString ReadAloud::readingKey() const
{
    // The output is shared and its readingChanged reaches each connected page, so the owner tells
    // whether the key is this page's.
    return m_output && m_output->owner() == this ? m_output->key() : QString();
}

void ReadAloud::prepare()
{
    if (connectOutput())
        m_output->prepare();
}

bool ReadAloud::toggle(const QString &key, const QString &text)
{
    if (!m_output || !m_active)
        return false;
    // With "q3" being read, "q3" stops it and "q4" replaces it through say(). An empty key is
    // never taken as the one being read, so it starts the text again.
    if (!readingKey().isEmpty() && readingKey() == key) {
        m_output->stop(this);
        return true;
    }
    return m_output->say(this, key, text);
}

bool ReadAloud::toggleSlow(const QString &key, const QString &text)
{
    // Availability is tested first, so the stored rate does not flip where nothing can be read.
    if (!m_output || !m_active || !m_output->available())
        return false;
    m_output->setSlow(!m_output->slow());
    return m_output->say(this, key, text);
}

void ReadAloud::stop()
{
    if (m_output)
        m_output->stop(this);
}

QString ReadAloud::questionText(const QVariant &question, int number, int count, const QVariant &picked) const
{
    const QuestionModel model = question.value<QuestionModel>();
    QStringList options;
    for (const AnswerModel &answer : model.answers())
        options << answer.text();
    bool ok = false;
    // toInt() gives 0 when it fails, which would read as the first option being chosen; an
    // undefined or non-numeric value therefore becomes -1.
    const int position = picked.toInt(&ok);
    return readaloud::questionText(number, count, model.text(), options, picked.isValid() && ok ? position : -1);
}

QString ReadAloud::answerText(const QVariant &answer, int number) const
{
    const StudentAnswer model = answer.value<StudentAnswer>();
    return readaloud::answerText(number, model.questionText(), model.selectedAnswerText(), model.correctAnswerText(), model.isCorrect());
}

QString ReadAloud::cardText(int number, int count, const QString &question, const QStringList &options, int picked,
                            const QString &correct, bool correctShown) const
{
    return readaloud::cardText(number, count, question, options, picked, correct, correctShown);
}

} // namespace qorvan
