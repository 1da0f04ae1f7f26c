/*
 * Stores boolean and text preferences through one owned QSettings object. Reads give an empty
 * optional for an absent key, and each change is synced at once rather than left to the event
 * loop.
 */
#include "services/preferences.h"

namespace qorvan {

// QSettings picks its location from the application's organization and application names, so these
// must be set beforehand.
Preferences::Preferences() : m_settings(std::make_unique<QSettings>()) {}

Preferences::Preferences(const QString &iniPath) : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

std::optional<bool> Preferences::boolValue(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    // Ini files give back text; only the two spellings of a boolean count.
    const QString text = value.toString().trimmed().toLower();
    // Text such as "1" or "yes" counts as no value, so the caller's own default applies.
    if (value.typeId() == QMetaType::Bool || text == QLatin1String("true") || text == QLatin1String("false"))
        return value.toBool();
    return std::nullopt;
}

std::optional<QString> Preferences::textValue(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void Preferences::setBool(const QString &key, bool value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void Preferences::setText(const QString &key, const QString &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void Preferences::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
}

bool Preferences::contains(const QString &key) const { return m_settings->contains(key); }

} // namespace qorvan
