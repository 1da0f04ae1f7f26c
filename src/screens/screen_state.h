#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>

namespace qorvan {

class Router;

// Base of the state object of a shown screen. The view creates it and owns it,
// so it lives as long as the page. A page also stops being shown the moment the
// router replaces the stack or pops it, before the view has torn it down (a
// page transition still runs); isShown() turns false at that moment.
class ScreenState : public QObject
{
    Q_OBJECT
public:
    explicit ScreenState(QObject *parent = nullptr);

    bool isShown() const;

    // For coroutines, after every co_await: the state object still exists and
    // its page is still on the stack.
    static bool stillShown(const QPointer<ScreenState> &state) { return state && state->isShown(); }

protected:
    Router &router() const;

private:
    quint64 m_page; // the router's id of this screen's page
};

// Awaits `signal` of `object`, or its destruction, whichever comes first:
// co_await gives true for the signal, false when the object went away. A plain
// signal await would leave the coroutine suspended for ever when the screen
// goes away with a dialog open.
template<typename T, typename Signal>
class SignalOrGone
{
public:
    SignalOrGone(T *object, Signal signal) : m_object(object), m_signal(signal) {}

    bool await_ready() const noexcept { return m_object.isNull(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto finish = [this, handle](bool fired) {
            QObject::disconnect(m_onSignal);
            QObject::disconnect(m_onGone);
            m_fired = fired;
            handle.resume(); // may end the frame that holds this awaiter
        };
        m_onSignal = QObject::connect(m_object.data(), m_signal, [finish](auto &&...) { finish(true); });
        m_onGone = QObject::connect(m_object.data(), &QObject::destroyed, [finish] { finish(false); });
    }
    bool await_resume() const noexcept { return m_fired; }

private:
    QPointer<T> m_object;
    Signal m_signal;
    QMetaObject::Connection m_onSignal;
    QMetaObject::Connection m_onGone;
    bool m_fired = false;
};

template<typename T, typename Signal>
SignalOrGone<T, Signal> signalOrGone(T *object, Signal signal)
{
    return SignalOrGone<T, Signal>(object, signal);
}

} // namespace qorvan
