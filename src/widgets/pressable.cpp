/*
 * Turns mouse presses and the Space key into one shared pressed state, and emits a click on the
 * release that ends a press. A press begun by Space is also flagged, so that its release, a loss
 * of focus or a lost mouse grab can be told apart from the mouse's. The setters signal only a real
 * change, so handlers may set values back without looping.
 */
#include "pressable.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace qorvan {

Pressable::Pressable(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    // Matches the default policy, since setFocusPolicy() returns early when given that same value.
    setActiveFocusOnTab(true);
}

void Pressable::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void Pressable::setFocusPolicy(Qt::FocusPolicy policy)
{
    if (policy == m_focusPolicy)
        return;
    m_focusPolicy = policy;
    // A policy is a set of bits: Qt::StrongFocus (11) contains Qt::TabFocus (1), Qt::ClickFocus
    // (2) alone does not.
    setActiveFocusOnTab((policy & Qt::TabFocus) == Qt::TabFocus);
    Q_EMIT focusPolicyChanged();
}

void Pressable::setDown(bool down)
{
    if (down == m_down)
        return;
    m_down = down;
    Q_EMIT downChanged();
}

void Pressable::setVisualFocus(bool visual)
{
    if (visual == m_visualFocus)
        return;
    m_visualFocus = visual;
    Q_EMIT visualFocusChanged();
}

void Pressable::mousePressEvent(QMouseEvent *event)
{
    if ((m_focusPolicy & Qt::ClickFocus) == Qt::ClickFocus)
        forceActiveFocus(Qt::MouseFocusReason);
    setDown(true);
    event->accept();
}

void Pressable::mouseMoveEvent(QMouseEvent *event)
{
    // Sliding off the item lifts it and sliding back presses it again, so the release can go by
    // the last state.
    setDown(contains(event->position()));
    event->accept();
}

void Pressable::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before setDown() clears it; clicked comes last, when handlers already see the item up.
    const bool wasDown = m_down;
    setDown(false);
    event->accept();
    if (wasDown && contains(event->position()))
        Q_EMIT clicked();
}

void Pressable::mouseUngrabEvent()
{
    // A flickable around took the press over (a drag): no click.
    if (!m_pressedByKey)
        setDown(false);
}

void Pressable::keyPressEvent(QKeyEvent *event)
{
    // A held Space repeats; skipping the repeats gives one click per hold.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        m_pressedByKey = true;
        setDown(true);
        event->accept();
        return;
    }
    event->ignore();
}

void Pressable::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_pressedByKey) {
        m_pressedByKey = false;
        setDown(false);
        event->accept();
        Q_EMIT clicked();
        return;
    }
    event->ignore();
}

void Pressable::focusInEvent(QFocusEvent *event)
{
    QQuickItem::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    setVisualFocus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason);
}

void Pressable::focusOutEvent(QFocusEvent *event)
{
    QQuickItem::focusOutEvent(event);
    setVisualFocus(false);
    // The release of Space will go to another item, so the press ends here without a click.
    if (m_pressedByKey) {
        m_pressedByKey = false;
        setDown(false);
    }
}

void Pressable::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if ((change == ItemEnabledHasChanged && !value.boolValue) || (change == ItemVisibleHasChanged && !value.boolValue)) {
        m_pressedByKey = false;
        setDown(false);
    }
}

} // namespace qorvan
