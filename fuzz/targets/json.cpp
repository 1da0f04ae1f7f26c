// The JSON reading helper and the text form: decoding, the text form and the
// one reading rule for every member, with every type it reads.
#include "fuzz_support.h"

#include "services/errors.h"

#include <cmath>
#include <cstdio>

using namespace qorvan;

namespace {

template<typename T>
void readQuietly(const JsonObject &object, std::string_view key)
{
    try {
        (void)json::read<T>(object, key, T{});
    } catch (const JsonTypeError &) {
    }
}

// Equal, of the same kinds, except that reals may differ in their last
// digits: Boost.JSON's reading of a real is not always correctly rounded.
bool sameValue(const JsonValue &a, const JsonValue &b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case boost::json::kind::double_: {
        const double x = a.get_double(), y = b.get_double();
        return x == y || std::fabs(x - y) <= 1e-14 * std::max(std::fabs(x), std::fabs(y));
    }
    case boost::json::kind::array: {
        const JsonArray &x = a.get_array(), &y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!sameValue(x[i], y[i]))
                return false;
        }
        return true;
    }
    case boost::json::kind::object: {
        const JsonObject &x = a.get_object(), &y = b.get_object();
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (i->key() != j->key() || !sameValue(i->value(), j->value()))
                return false;
        }
        return true;
    }
    default: return a == b;
    }
}

} // namespace

QORVAN_FUZZ_TARGET(json)
{
    const JsonValue value = json::parse(input);
    (void)json::kindName(value);
    const QString text = json::textForm(value);
    (void)json::serialize(value);
    // The text form of a container is JSON for the same value, unless it
    // holds a number past the range (written as Infinity).
    if (value.is_array() || value.is_object()) {
        const std::optional<JsonValue> again = json::parseIfJson(json::textFormUtf8(value));
        if (again ? !sameValue(*again, value) : !text.contains(QLatin1String("Infinity"))) {
            std::fprintf(stderr, "DIFF %s\n%s\n", json::serialize(value).constData(), again ? json::serialize(*again).constData() : "none");
            __builtin_trap();
        }
    }
    // The same text read as a QString gives the same value.
    if (json::parse(QString::fromUtf8(input)) != value)
        __builtin_trap();
    (void)json::fromText(text);
    if (!value.is_object()) {
        try {
            (void)json::asObject(value, QStringLiteral("the value"));
        } catch (const JsonTypeError &) {
        }
        return;
    }
    const JsonObject &object = json::asObject(value, QStringLiteral("the value"));
    for (const auto &member : object) {
        const std::string_view key(member.key().data(), member.key().size());
        readQuietly<QString>(object, key);
        readQuietly<qint64>(object, key);
        readQuietly<bool>(object, key);
        readQuietly<double>(object, key);
        readQuietly<JsonArray>(object, key);
        readQuietly<JsonObject>(object, key);
        readQuietly<std::optional<QString>>(object, key);
        readQuietly<std::optional<qint64>>(object, key);
    }
    readQuietly<QString>(object, "absent key");
}
