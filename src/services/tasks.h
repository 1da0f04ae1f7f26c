#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <QCoroTask>

#include <coroutine>

namespace qorvan {

// Drops `value` on a pooled thread rather than here: the last reference to a
// replaced history of 50,000 answers would otherwise free it on the GUI
// thread, between the notification and the next frame. For implicitly shared
// values (their counts are atomic) that nobody changes afterwards; the
// application waits for the pool before it ends.
template<typename T>
void releaseOffThread(T &&value)
{
    if (value.isEmpty())
        return;
    QThreadPool::globalInstance()->start([held = std::move(value)]() mutable { held = std::decay_t<T>(); });
}

// Starts a task that nothing awaits (a button's action, a first-frame fetch).
// It runs to its end; a failure that escapes it is written as one log line,
// "❌ <owner> failed: <error>", instead of being lost, and nothing else changes.
void startDetached(QCoro::Task<void> task, QString owner);

// Awaits `signal` of `object`, or its destruction, whichever comes first:
// co_await gives true for the signal, false when the object went away. A plain
// signal await would leave the coroutine suspended for ever when the screen
// goes away with a dialog open. `onArguments`, if given, receives the signal's
// arguments before the coroutine resumes.
struct IgnoreArguments
{
    template<typename... Args>
    void operator()(Args &&...) const
    {
    }
};

template<typename T, typename Signal, typename OnArguments = IgnoreArguments>
class SignalOrGone
{
public:
    SignalOrGone(T *object, Signal signal, OnArguments onArguments = {})
        : m_object(object), m_signal(signal), m_onArguments(std::move(onArguments))
    {
    }

    bool await_ready() const noexcept { return m_object.isNull(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto finish = [this, handle](bool fired) {
            QObject::disconnect(m_onSignal);
            QObject::disconnect(m_onGone);
            m_fired = fired;
            handle.resume(); // may end the frame that holds this awaiter
        };
        m_onSignal = QObject::connect(m_object.data(), m_signal, [this, finish](const auto &...arguments) {
            m_onArguments(arguments...);
            finish(true);
        });
        m_onGone = QObject::connect(m_object.data(), &QObject::destroyed, [finish] { finish(false); });
    }
    bool await_resume() const noexcept { return m_fired; }

private:
    QPointer<T> m_object;
    Signal m_signal;
    OnArguments m_onArguments;
    QMetaObject::Connection m_onSignal;
    QMetaObject::Connection m_onGone;
    bool m_fired = false;
};

template<typename T, typename Signal, typename OnArguments = IgnoreArguments>
SignalOrGone<T, Signal, OnArguments> signalOrGone(T *object, Signal signal, OnArguments onArguments = {})
{
    return SignalOrGone<T, Signal, OnArguments>(object, signal, std::move(onArguments));
}

} // namespace qorvan
