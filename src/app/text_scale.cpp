/*
 * Holds the text size as a percentage that the constructor and setPercent both pass through
 * toStep, so it stays a valid step whatever was stored or asked for.
 */
#include "app/text_scale.h"

#include "app/app_context.h"
#include "services/preferences.h"

#include <QQmlEngine>

namespace qorvan {

TextScale::TextScale(Preferences *preferences, QObject *parent) : QObject(parent), m_preferences(preferences)
{
    if (!m_preferences)
        return;
    bool number = false;
    const int stored = m_preferences->textValue(QString::fromLatin1(kPreference)).value_or(QString()).trimmed().toInt(&number);
    if (number)
        m_percent = toStep(stored);
}

TextScale *TextScale::create(QQmlEngine *, QJSEngine *)
{
    AppContext *context = AppContext::current();
    return new TextScale(context ? &context->preferences() : nullptr);
}

int TextScale::toStep(int percent)
{
    const int bounded = qBound(kSmallest, percent, kLargest);
    // Adding half a step before the integer division rounds to the nearest step: 137 gives (37 +
    // 12) / 25 = 1, so 125, while 138 gives 2, so 150.
    return kSmallest + (bounded - kSmallest + kStep / 2) / kStep * kStep;
}

void TextScale::setPercent(int percent)
{
    const int step = toStep(percent);
    if (step == m_percent)
        return;
    m_percent = step;
    if (m_preferences) {
        // The smallest step is also the default, so it is kept as no entry at all.
        if (step == kSmallest)
            m_preferences->remove(QString::fromLatin1(kPreference));
        else
            m_preferences->setText(QString::fromLatin1(kPreference), QString::number(step));
    }
    Q_EMIT changed();
}

} // namespace qorvan
