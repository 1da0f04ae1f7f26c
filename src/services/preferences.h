#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace qorvan {

// The key-value preference store (boolean and text entries), kept in a QSettings
// file: the platform's default location, or a file of its own for tests.
class Preferences
{
public:
    Preferences(); // the application's own settings file
    explicit Preferences(const QString &iniPath);

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QString> textValue(const QString &key) const;
    void setBool(const QString &key, bool value);
    void setText(const QString &key, const QString &value);
    void remove(const QString &key);
    bool contains(const QString &key) const;

    QString fileName() const { return m_settings->fileName(); }

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace qorvan
