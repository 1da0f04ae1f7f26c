#pragma once

#include "services/errors.h"
#include "services/log.h"

#include <QCoroTask>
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

// Runs a task to its end on a nested event loop and gives back the exception it
// raised, if any. (QCoro::waitFor alone never returns when the task fails after
// its first suspension: its helper coroutine does not catch, so the loop is
// never quit. The catching coroutine here always ends.)
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto run = [](QCoro::Task<T> task, std::exception_ptr &error) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(run(std::move(task), error));
    return error;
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
