#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qorvan {

class Preferences;

// How large the learner wants the app's texts: 100 % to 200 % in steps of
// 25 %, kept in the preference store. Every text size of the views is its
// base size times `factor` (AppThemes.fontSize), on top of the desktop's own
// scaling of the window, which Qt applies to everything alike.
class TextScale : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int percent READ percent WRITE setPercent NOTIFY changed)
    Q_PROPERTY(qreal factor READ factor NOTIFY changed)
    Q_PROPERTY(bool canGrow READ canGrow NOTIFY changed)
    Q_PROPERTY(bool canShrink READ canShrink NOTIFY changed)
public:
    static constexpr int kSmallest = 100;
    static constexpr int kLargest = 200;
    static constexpr int kStep = 25;
    static constexpr auto kPreference = "textScalePercent";

    // Reads the stored step; without `preferences` the scale lasts the run.
    explicit TextScale(Preferences *preferences, QObject *parent = nullptr);

    // The QML singleton: one per engine, over the current run's preferences.
    static TextScale *create(QQmlEngine *, QJSEngine *);

    // The nearest step to `percent` within the range (what a stored value
    // that is not a step means).
    static int toStep(int percent);

    int percent() const { return m_percent; }
    void setPercent(int percent);
    qreal factor() const { return m_percent / 100.0; }
    bool canGrow() const { return m_percent < kLargest; }
    bool canShrink() const { return m_percent > kSmallest; }

    Q_INVOKABLE void grow() { setPercent(m_percent + kStep); }
    Q_INVOKABLE void shrink() { setPercent(m_percent - kStep); }
    Q_INVOKABLE void reset() { setPercent(kSmallest); }

Q_SIGNALS:
    void changed();

private:
    Preferences *m_preferences;
    int m_percent = kSmallest;
};

} // namespace qorvan
