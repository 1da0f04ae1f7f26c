/*
 * Turns UTF-8 text into JSON values and back, and reads typed members out of objects. Incoming
 * text goes through one decoding step that repairs certain zeroes, and its callers differ only in
 * how they report failure. Outgoing text takes one of two ways: Boost's serializer, or a text form
 * of its own that appends to a single byte buffer by recursion. The typed readers share one rule:
 * a missing or null member yields the fallback, a member of the wrong type throws.
 */
#include "services/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace qorvan::json {

QString kindName(const JsonValue &value)
{
    switch (value.kind()) {
    case boost::json::kind::object: return QStringLiteral("object");
    case boost::json::kind::array: return QStringLiteral("array");
    case boost::json::kind::string: return QStringLiteral("string");
    // Signed and unsigned storage share one name, so messages don't reveal which of the two a
    // number uses.
    case boost::json::kind::int64:
    case boost::json::kind::uint64: return QStringLiteral("integer");
    case boost::json::kind::double_: return QStringLiteral("real");
    case boost::json::kind::bool_: return QStringLiteral("boolean");
    case boost::json::kind::null: return QStringLiteral("null");
    }
    return QStringLiteral("unknown");
}

namespace {

// A real in its text form, written into `buffer`: a whole number below 10^15
// with one decimal ("80.0"), else the shortest form that reads back the same
// ("80.5", "1e+21"), with ".0" added where that form is digits alone (from
// 10^15, "1844674407375000.0"), so that it does not read back as an integer.
std::string_view realChars(double d, char (&buffer)[64])
{
    // These cases come first because to_chars would spell them "nan" and "inf". The views returned
    // here point at literals; the later ones point into the caller's buffer and last only as long
    // as it does.
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    // 80 becomes "80.0" here, while 80.5 fails the trunc test and goes on to the shortest form.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, 1);
        return {buffer, std::size_t(result.ptr - buffer)};
    }
    char *end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
    // The "e" and "+" of "1e+21" or the point of "80.5" fail this test, so those forms stay as
    // they are. The shortest form of a double is far below 64 characters, which leaves room for
    // the two added.
    if (std::all_of(buffer, end, [](char c) { return c == '-' || (c >= '0' && c <= '9'); })) {
        *end++ = '.';
        *end++ = '0';
    }
    return {buffer, std::size_t(end - buffer)};
}

QString realText(double d)
{
    char buffer[64];
    const std::string_view text = realChars(d, buffer);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Declared ahead because the object overload and this one call each other for nested values.
void appendCompact(QByteArray &out, const JsonValue &value);

// A string as the serializer writes it: quotes, backslashes and control
// characters escaped (\b \t \n \f \r, else \u00xx), the rest as it is.
void appendQuoted(QByteArray &out, boost::json::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // `run` marks the first byte not yet copied. Plain bytes are only passed over, then appended
    // in one piece when an escape or the end is reached: for a"b the loop appends a, then the
    // escaped quote, and the last append adds b.
    const char *run = text.data();
    const char *const end = text.data() + text.size();
    for (const char *at = run; at != end; ++at) {
        // Without the cast, bytes of multi-byte UTF-8 characters could be negative where char is
        // signed, and would be taken for control characters.
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, qsizetype(at - run));
        run = at + 1;
        switch (c) {
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '\b': out.append("\\b", 2); break;
        case '\t': out.append("\\t", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\f': out.append("\\f", 2); break;
        case '\r': out.append("\\r", 2); break;
        default: {
            const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(escaped, 6);
        }
        }
    }
    // Copies what follows the last escape, or the whole text if nothing was escaped.
    out.append(run, qsizetype(end - run));
    out += '"';
}

// A number in its text form, without a detour through QString.
template<typename Integer>
void appendInteger(QByteArray &out, Integer number)
{
    // The longest 64-bit integers take 20 characters, sign included, so the conversion can't run
    // out of room.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, qsizetype(result.ptr - buffer));
}

void appendReal(QByteArray &out, double d)
{
    char buffer[64];
    const std::string_view text = realChars(d, buffer);
    out.append(text.data(), qsizetype(text.size()));
}

void appendCompact(QByteArray &out, const JsonObject &object)
{
    out += '{';
    bool first = true;
    for (const auto &member : object) {
        if (!first)
            out += ',';
        first = false;
        appendQuoted(out, member.key());
        out += ':';
        appendCompact(out, member.value());
    }
    out += '}';
}

// Compact JSON text of an array or object, straight into UTF-8: strings and
// keys as the serializer writes them, scalars in their text form.
void appendCompact(QByteArray &out, const JsonValue &value)
{
    switch (value.kind()) {
    case boost::json::kind::string: appendQuoted(out, value.get_string()); return;
    case boost::json::kind::array: {
        out += '[';
        bool first = true;
        for (const auto &element : value.get_array()) {
            if (!first)
                out += ',';
            first = false;
            appendCompact(out, element);
        }
        out += ']';
        return;
    }
    case boost::json::kind::object: appendCompact(out, value.get_object()); return;
    case boost::json::kind::int64: appendInteger(out, value.get_int64()); return;
    case boost::json::kind::uint64: appendInteger(out, value.get_uint64()); return;
    case boost::json::kind::double_: appendReal(out, value.get_double()); return;
    case boost::json::kind::bool_: out += value.get_bool() ? "true" : "false"; return;
    case boost::json::kind::null: out += "null"; return;
    }
}

// Builds messages such as: Type error: "age" is a string, expected an integer. `expected` brings
// its own article. All four values go into one arg() call, so a key that contains "%2" is not
// itself filled in.
[[noreturn]] void typeError(std::string_view key, const JsonValue &value, const char *expected)
{
    throw JsonTypeError(QStringLiteral("Type error: \"%1\" is %2 %3, expected %4")
                            .arg(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                 value.is_array() || value.is_object() || value.is_int64() || value.is_uint64() ? QStringLiteral("an") : QStringLiteral("a"),
                                 kindName(value), QString::fromLatin1(expected)));
}

// Treats a null member like a missing one. The pointer leads into `object` and holds only while
// that object is alive and unchanged.
const JsonValue *present(const JsonObject &object, std::string_view key)
{
    const JsonValue *value = object.if_contains(boost::json::string_view(key.data(), key.size()));
    return value && !value->is_null() ? value : nullptr;
}

} // namespace

// A string on its own comes back bare, without quotes or escapes; inside an array or object it is
// quoted. So "a" gives a, while ["a"] gives ["a"].
QString textForm(const JsonValue &value)
{
    switch (value.kind()) {
    case boost::json::kind::string: return toText(value.get_string());
    case boost::json::kind::int64: return QString::number(value.get_int64());
    case boost::json::kind::uint64: return QString::number(value.get_uint64());
    case boost::json::kind::double_: return realText(value.get_double());
    case boost::json::kind::bool_: return value.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    case boost::json::kind::null: return QStringLiteral("null");
    case boost::json::kind::array:
    case boost::json::kind::object: return QString::fromUtf8(textFormUtf8(value));
    }
    return {};
}

namespace {

// `prefix`, then a container as compact JSON, in one buffer.
template<typename Container>
QByteArray prefixedCompact(const Container &container, QByteArrayView prefix)
{
    QByteArray out;
    out.reserve(prefix.size() + 256);
    out += prefix;
    appendCompact(out, container);
    return out;
}

} // namespace

// Takes an object as it is, so the caller needn't wrap it in a JsonValue first.
QByteArray textFormUtf8(const JsonObject &object, QByteArrayView prefix)
{
    return prefixedCompact(object, prefix);
}

QByteArray textFormUtf8(const JsonValue &value, QByteArrayView prefix)
{
    // Scalars go to textForm, which in turn calls this function for arrays and objects only. Each
    // hands over just the kinds the other finishes, so the two can't loop; keep the two lists of
    // kinds matched.
    if (!value.is_array() && !value.is_object())
        return prefix.toByteArray() + textForm(value).toUtf8();
    return prefixedCompact(value, prefix);
}

namespace {

// Boost.JSON reads a zero with an exponent past the range of double ("0e400")
// as 0 × ∞, NaN, which no JSON text can mean: it is the zero it wrote.
// (A number too large, "1e400", stays ±∞, as other readers have it.)
void zeroesForNaN(JsonValue &value)
{
    switch (value.kind()) {
    case boost::json::kind::double_:
        if (std::isnan(value.get_double()))
            value = 0.0; // (the NaN has lost the sign of "-0e400")
        return;
    case boost::json::kind::array:
        // Elements are taken by reference so that the repair changes the tree itself and not a
        // copy.
        for (JsonValue &element : value.get_array())
            zeroesForNaN(element);
        return;
    case boost::json::kind::object:
        for (auto &member : value.get_object())
            zeroesForNaN(member.value());
        return;
    default:
        return;
    }
}

// Reports bad text through `ec` instead of throwing, which lets each caller choose its own kind of
// failure. The value means something only when `ec` is clear.
JsonValue decode(const QByteArray &utf8, boost::system::error_code &ec)
{
    JsonValue value = boost::json::parse(boost::json::string_view(utf8.constData(), size_t(utf8.size())), ec);
    if (!ec)
        zeroesForNaN(value);
    return value;
}

} // namespace

// For text that must be JSON: failure throws, with the parser's reason in the message. Empty input
// fails too, as it holds no value.
JsonValue parse(const QByteArray &utf8)
{
    boost::system::error_code ec;
    JsonValue value = decode(utf8, ec);
    if (ec)
        throw JsonFormatError(QStringLiteral("FormatException: the text is not JSON (%1)").arg(QString::fromStdString(ec.message())));
    return value;
}

// For text that may or may not be JSON. The text "null" is valid and gives an optional holding a
// null value, which is not the same as nullopt.
std::optional<JsonValue> parseIfJson(const QByteArray &utf8)
{
    boost::system::error_code ec;
    JsonValue value = decode(utf8, ec);
    if (ec)
        return std::nullopt;
    return value;
}

JsonValue parse(const QString &text) { return parse(text.toUtf8()); }

// Uses Boost's own number format, so a real may be written differently here than in textForm.
QByteArray serialize(const JsonValue &value)
{
    return QByteArray::fromStdString(boost::json::serialize(value));
}

// Wraps the text as a JSON string and does not parse it: "5" becomes the string "5", not a number.
// The value copies the bytes, so the local buffer may go.
JsonValue fromText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return JsonValue(boost::json::string_view(utf8.constData(), size_t(utf8.size())));
}

QString toText(const boost::json::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The fallback covers absence only. A member of another type throws, and a number is not turned
// into text.
template<> QString read(const JsonObject &object, std::string_view key, QString fallback)
{
    const JsonValue *value = present(object, key);
    if (!value)
        return fallback;
    if (!value->is_string())
        typeError(key, *value, "a string");
    return toText(value->get_string());
}

template<> qint64 read(const JsonObject &object, std::string_view key, qint64 fallback)
{
    const JsonValue *value = present(object, key);
    if (!value)
        return fallback;
    if (value->is_int64())
        return value->get_int64();
    // An unsigned value is accepted up to 9223372036854775807; one more would not fit qint64 and
    // ends in the type error below. Reals are refused even when whole, such as 5.0.
    if (value->is_uint64() && value->get_uint64() <= uint64_t(std::numeric_limits<qint64>::max()))
        return qint64(value->get_uint64());
    typeError(key, *value, "an integer");
}

template<> bool read(const JsonObject &object, std::string_view key, bool fallback)
{
    const JsonValue *value = present(object, key);
    if (!value)
        return fallback;
    // Numbers don't count as booleans, so 0 and 1 throw.
    if (!value->is_bool())
        typeError(key, *value, "a boolean");
    return value->get_bool();
}

template<> double read(const JsonObject &object, std::string_view key, double fallback)
{
    const JsonValue *value = present(object, key);
    if (!value)
        return fallback;
    // Integers pass as well, so 80 reads as 80.0. Those beyond 2^53 may be rounded in the
    // conversion.
    if (!value->is_number())
        typeError(key, *value, "a number");
    return value->to_number<double>();
}

template<> JsonArray read(const JsonObject &object, std::string_view key, JsonArray fallback)
{
    const JsonValue *value = present(object, key);
    if (!value)
        return fallback;
    if (!value->is_array())
        typeError(key, *value, "an array");
    // The caller gets a copy, so changing it leaves `object` as it was.
    return value->get_array();
}

template<> JsonObject read(const JsonObject &object, std::string_view key, JsonObject fallback)
{
    const JsonValue *value = present(object, key);
    if (!value)
        return fallback;
    if (!value->is_object())
        typeError(key, *value, "an object");
    return value->get_object();
}

template<> std::optional<QString> read(const JsonObject &object, std::string_view key, std::optional<QString> fallback)
{
    // Presence is checked here so that the caller's own fallback, nullopt included, is what comes
    // back. The empty string passed below is never used, since the member is known to exist.
    if (!present(object, key))
        return fallback;
    return read<QString>(object, key, QString());
}

template<> std::optional<qint64> read(const JsonObject &object, std::string_view key, std::optional<qint64> fallback)
{
    if (!present(object, key))
        return fallback;
    // The 0 only fills the parameter: a result of 0 means the member really holds 0.
    return read<qint64>(object, key, 0);
}

// Null is refused here, unlike in the readers above, and `what` names the value in the message.
// The result refers into `value`, which must outlive its use.
const JsonObject &asObject(const JsonValue &value, const QString &what)
{
    if (!value.is_object())
        throw JsonTypeError(QStringLiteral("Type error: %1 is %2 %3, expected an object")
                                .arg(what, value.is_array() || value.is_int64() ? QStringLiteral("an") : QStringLiteral("a"), kindName(value)));
    return value.get_object();
}

} // namespace qorvan::json
