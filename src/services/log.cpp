#include "services/log.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cstdio>

namespace qorvan {
namespace {
LogSink &currentSink()
{
    static LogSink sink;
    return sink;
}
} // namespace

void logLine(const QString &line)
{
    if (const auto &sink = currentSink()) {
        sink(line);
        return;
    }
    QByteArray utf8 = line.toUtf8();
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
