#pragma once

#include "services/errors.h"

#include <QByteArray>
#include <QString>

#include <boost/json.hpp>

#include <optional>
#include <string_view>

namespace qorvan {

using JsonValue = boost::json::value;
using JsonObject = boost::json::object;
using JsonArray = boost::json::array;

namespace json {

// The kind of a value in words ("object", "array", "string", "integer", "real",
// "boolean", "null"), for log lines and type errors.
QString kindName(const JsonValue &value);

// A value's text form for log lines and dialogs: a string as its plain text,
// numbers as a person writes them (8, 80.0, 80.5), containers as compact JSON.
QString textForm(const JsonValue &value);
// The same text in UTF-8 after `prefix`, for log lines of large bodies (no
// UTF-16 detour, no second copy for the line's start).
QByteArray textFormUtf8(const JsonValue &value, QByteArrayView prefix = {});
QByteArray textFormUtf8(const JsonObject &object, QByteArrayView prefix = {});

// Decodes JSON text; text that is not JSON raises JsonFormatError.
JsonValue parse(const QByteArray &utf8);
JsonValue parse(const QString &text);
// The decoded value, or none when the text is not JSON.
std::optional<JsonValue> parseIfJson(const QByteArray &utf8);

// Encodes a value as compact JSON.
QByteArray serialize(const JsonValue &value);

JsonValue fromText(const QString &text);
QString toText(const boost::json::string &text);

// Reads the member `key` of `object` with the application's fallback rule: an
// absent or null member gives `fallback`; a member of another kind raises
// JsonTypeError naming the key and both kinds. Nothing converts kinds.
template<typename T>
T read(const JsonObject &object, std::string_view key, T fallback);

// Supported types: QString, qint64, bool, double (any JSON number),
// JsonArray, JsonObject, std::optional<QString>, std::optional<qint64>.
template<> QString read(const JsonObject &, std::string_view, QString);
template<> qint64 read(const JsonObject &, std::string_view, qint64);
template<> bool read(const JsonObject &, std::string_view, bool);
template<> double read(const JsonObject &, std::string_view, double);
template<> JsonArray read(const JsonObject &, std::string_view, JsonArray);
template<> JsonObject read(const JsonObject &, std::string_view, JsonObject);
template<> std::optional<QString> read(const JsonObject &, std::string_view, std::optional<QString>);
template<> std::optional<qint64> read(const JsonObject &, std::string_view, std::optional<qint64>);

// The value itself as an object, or JsonTypeError naming `what`.
const JsonObject &asObject(const JsonValue &value, const QString &what);

} // namespace json
} // namespace qorvan
