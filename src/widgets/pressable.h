#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

// The base of the app's buttons, a plain QtQuick item: pressed by the mouse,
// a touch or Space, `clicked` on release over it. The screens a learner
// passes on the way to the hub are built of QtQuick items alone, so that the
// controls' libraries and style are loaded only by a screen that needs them.
//
// `visualFocus` holds while the keyboard brought the focus (Tab, Backtab, a
// shortcut), as the controls' own does: the ring shows for the keyboard, not
// after a tap. `focusPolicy` is the controls' too (Qt.StrongFocus: Tab and a
// tap give the focus; Qt.NoFocus: neither).
class Pressable : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool down READ isDown NOTIFY downChanged)
    Q_PROPERTY(bool visualFocus READ hasVisualFocus NOTIFY visualFocusChanged)
    Q_PROPERTY(Qt::FocusPolicy focusPolicy READ focusPolicy WRITE setFocusPolicy NOTIFY focusPolicyChanged)
public:
    explicit Pressable(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool isDown() const { return m_down; }
    bool hasVisualFocus() const { return m_visualFocus; }
    Qt::FocusPolicy focusPolicy() const { return m_focusPolicy; }
    void setFocusPolicy(Qt::FocusPolicy policy);

Q_SIGNALS:
    void textChanged();
    void downChanged();
    void visualFocusChanged();
    void focusPolicyChanged();
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void setDown(bool down);
    void setVisualFocus(bool visual);

    QString m_text;
    bool m_down = false;
    bool m_pressedByKey = false;
    bool m_visualFocus = false;
    Qt::FocusPolicy m_focusPolicy = Qt::StrongFocus;
};

} // namespace qorvan
