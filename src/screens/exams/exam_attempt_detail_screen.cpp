/*
 * Holds one attempt record for display, gives QML its texts through the formatters shared with the
 * attempts list, and pops the page on request.
 */
#include "screens/exams/exam_attempt_detail_screen.h"

#include "app/router.h"
#include "screens/exams/exam_attempts_screen.h"

namespace qorvan {

ExamAttemptDetailScreenState::ExamAttemptDetailScreenState(QObject *parent) : ScreenState(parent) {}

void ExamAttemptDetailScreenState::setAttempt(const AttemptModel &attempt)
{
    if (m_attempt == attempt)
        return;
    m_attempt = attempt;
    Q_EMIT attemptChanged();
}

QString ExamAttemptDetailScreenState::scoreText() const
{
    return attemptScoreText(m_attempt);
}

QString ExamAttemptDetailScreenState::percentageText() const
{
    return attemptPercentageText(m_attempt);
}

void ExamAttemptDetailScreenState::goBack()
{
    // Without this check a second tap while the page is leaving could pop the list beneath it.
    if (isOnTop())
        router().pop();
}

} // namespace qorvan
