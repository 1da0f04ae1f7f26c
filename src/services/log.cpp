#include "services/log.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace qorvan {

Q_LOGGING_CATEGORY(lcApp, "qorvan.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHttp, "qorvan.http", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSession, "qorvan.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcExams, "qorvan.exams", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTutorials, "qorvan.tutorials", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPdf, "qorvan.pdf", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "qorvan.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOutbox, "qorvan.outbox", QtInfoMsg)

namespace {

LogSink &currentSink()
{
    static LogSink sink;
    return sink;
}

QtMessageHandler &previousHandler()
{
    static QtMessageHandler previous = nullptr;
    return previous;
}

void writeLine(QByteArray utf8)
{
    utf8.append('\n');
    // One write per line keeps lines whole and in order, also from other
    // threads. Standard output is flushed once per turn of the event loop
    // rather than per line (a list of a thousand tutorials logs three
    // thousand lines in one turn); exit flushes the rest.
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    static std::atomic_bool flushPending{false};
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        std::fflush(stdout);
        return;
    }
    if (!flushPending.exchange(true)) {
        QMetaObject::invokeMethod(
            app,
            [] {
                flushPending = false;
                std::fflush(stdout);
            },
            Qt::QueuedConnection);
    }
}

bool isOurs(QtMsgType type, const QMessageLogContext &context)
{
    return (type == QtInfoMsg || type == QtDebugMsg) && context.category
           && std::strncmp(context.category, "qorvan.", 7) == 0;
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!isOurs(type, context)) {
        if (QtMessageHandler previous = previousHandler())
            previous(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    // The message as it was given: the pattern and the level are Qt's
    // format for its own messages, never part of the app's lines.
    if (const auto &sink = currentSink())
        sink(message);
    else
        writeLine(message.toUtf8());
}

void emitLine(QtMsgType type, const QLoggingCategory &category, const QString &line)
{
    installLogHandler();
    // Built without the category's check: these are written whatever the
    // rules say. nospace() and noquote() keep the text as it is.
    const QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    (type == QtDebugMsg ? logger.debug() : logger.info()).nospace().noquote() << line;
}

} // namespace

void installLogHandler()
{
    // Once, thread-safe by the rule for local statics.
    [[maybe_unused]] static const bool installed = [] {
        previousHandler() = qInstallMessageHandler(handleMessage);
        return true;
    }();
}

void logLine(const QLoggingCategory &category, const QString &line)
{
    emitLine(QtInfoMsg, category, line);
}

void logLineUtf8(const QLoggingCategory &category, const QByteArray &utf8Line)
{
    emitLine(QtInfoMsg, category, QString::fromUtf8(utf8Line));
}

void logDetail(const QLoggingCategory &category, const QString &line)
{
    if (category.isDebugEnabled())
        emitLine(QtDebugMsg, category, line);
}

QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

LogSink setLogSink(LogSink sink)
{
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace qorvan
