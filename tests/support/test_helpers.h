#pragma once

#include "services/errors.h"
#include "services/log.h"

#include <QCoroTask>
#include <QFile>
#include <QStringList>

#include <exception>
#include <optional>

namespace qorvan::test {

// Collects log lines while alive.
class LogCapture
{
public:
    LogCapture() { m_previous = setLogSink([this](const QString &line) { lines << line; }); }
    ~LogCapture() { setLogSink(std::move(m_previous)); }
    QStringList lines;

private:
    LogSink m_previous;
};

// Turns the debug output (the detail lines) of one logging category on while
// alive, for a test that reads such a line.
class DetailLines
{
public:
    explicit DetailLines(const QString &category)
    {
        QLoggingCategory::setFilterRules(category + QStringLiteral(".debug=true"));
    }
    ~DetailLines() { QLoggingCategory::setFilterRules(QString()); }
    DetailLines(const DetailLines &) = delete;
    DetailLines &operator=(const DetailLines &) = delete;
};

// Whether a library whose path contains `part` is mapped into this process.
inline bool isMapped(const char *part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

// The shader effects' libraries (the effects module, Qt's shader compiler)
// mapped into this process, by path. The software scene graph never needs
// them, and they are some 8 MB resident.
inline QStringList mappedShaderEffectLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(/proc/self/maps not readable)")};
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromUtf8(line.mid(slash));
        if ((path.contains(QLatin1String("GraphicalEffects")) || path.contains(QLatin1String("ShaderTools"))) && !found.contains(path))
            found << path;
    }
    return found;
}

struct Caught
{
    std::exception_ptr error;
};

template<typename T>
QCoro::Task<Caught> catching(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Caught{std::current_exception()};
    }
    co_return Caught{};
}

// Runs a task to its end on a nested event loop and gives back the exception it
// raised, if any. (QCoro::waitFor itself never returns when the task raises.)
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(catching(std::move(task))).error;
}

template<typename E>
std::optional<E> failureAs(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace qorvan::test
