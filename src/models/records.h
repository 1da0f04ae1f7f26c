#pragma once

#include "services/json.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace qorvan {

// One record per element of `items`, in order; every element must be a JSON
// object ("<what> <index>" names a wrong one in the type error).
// `build` makes one record (Record::fromJson unless given).
template<typename Record>
QList<Record> recordsOf(const JsonArray &items, const QString &what, Record (*build)(const JsonObject &) = &Record::fromJson)
{
    QList<Record> records;
    records.reserve(qsizetype(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i)
        records.append(build(json::asObject(items[i], QStringLiteral("%1 %2").arg(what).arg(i))));
    return records;
}

// How QML reads the records: an absent optional as undefined, a list of
// records as an array of them.
template<typename T>
QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

template<typename Record>
QVariantList recordValues(const QList<Record> &records)
{
    QVariantList values;
    values.reserve(records.size());
    for (const Record &record : records)
        values.append(QVariant::fromValue(record));
    return values;
}

} // namespace qorvan
