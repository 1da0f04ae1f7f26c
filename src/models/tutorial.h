#pragma once

#include "services/json.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qorvan {

// One driving tutorial: a titled PDF document with an optional description and
// a category name.
class DrivingTutorial
{
    Q_GADGET
    QML_VALUE_TYPE(drivingTutorial)
    Q_PROPERTY(qint64 id READ id CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    // The document's URL (absolute, or relative to the backend's server root),
    // or undefined when the tutorial names none.
    Q_PROPERTY(QVariant pdfUrl READ pdfUrlValue CONSTANT)
    // Undefined when the tutorial has no description.
    Q_PROPERTY(QVariant description READ descriptionValue CONSTANT)
    Q_PROPERTY(QString categoryName READ categoryName CONSTANT)
public:
    DrivingTutorial() = default;

    // Logs three "📄" lines, then checks "id" (a required integer), "title",
    // the document URL (the first of "pdf_file_url", "pdf_url", "pdf_file",
    // "pdfUrl" that is not null), "description" and the category
    // ("category_name", else "categoryName"), in this order; the first member
    // of the wrong kind raises JsonTypeError.
    static DrivingTutorial fromJson(const JsonObject &json);
    // The same checks without the log lines: a stored copy, read back on
    // another thread.
    static DrivingTutorial fromStoredJson(const JsonObject &json);

    qint64 id() const { return m_id; }
    QString title() const { return m_title; }
    const std::optional<QString> &pdfUrl() const { return m_pdfUrl; }
    const std::optional<QString> &description() const { return m_description; }
    QString categoryName() const { return m_categoryName; }

    QVariant pdfUrlValue() const;
    QVariant descriptionValue() const;

    friend bool operator==(const DrivingTutorial &, const DrivingTutorial &) = default;

private:
    qint64 m_id = 0;
    QString m_title;
    std::optional<QString> m_pdfUrl;
    std::optional<QString> m_description;
    QString m_categoryName;
};

} // namespace qorvan

Q_DECLARE_METATYPE(qorvan::DrivingTutorial)
