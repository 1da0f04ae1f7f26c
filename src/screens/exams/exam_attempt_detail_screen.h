#pragma once

#include "models/attempt_model.h"
#include "screens/screen_state.h"

#include <QtQml/qqmlregistration.h>

namespace qorvan {

// The attempt detail screen's state: the one record it is given, its summary
// texts, and the way back to the list under it. Nothing here changes while
// the screen is shown.
class ExamAttemptDetailScreenState : public qorvan::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qorvan::AttemptModel attempt READ attempt WRITE setAttempt NOTIFY attemptChanged)
    // The summary: "8/10", "80.0%", "2m 5s" or "-".
    Q_PROPERTY(QString scoreText READ scoreText NOTIFY attemptChanged)
    Q_PROPERTY(QString percentageText READ percentageText NOTIFY attemptChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY attemptChanged)
public:
    explicit ExamAttemptDetailScreenState(QObject *parent = nullptr);

    AttemptModel attempt() const { return m_attempt; }
    void setAttempt(const AttemptModel &attempt);

    QString scoreText() const;
    QString percentageText() const;
    QString durationText() const { return m_attempt.formattedDuration(); }

    // The bar's back control: one page back, to the list (only while this
    // page is the one on top).
    Q_INVOKABLE void goBack();

Q_SIGNALS:
    void attemptChanged();

private:
    AttemptModel m_attempt;
};

} // namespace qorvan
