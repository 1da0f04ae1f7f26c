/*
 * Keeps the table of fuzz targets by name and turns raw bytes into the arguments they need.
 * Registrations run in static initializers, so the table is filled before main looks a target up.
 * runOne then passes one input to the target and swallows AppError alone; any other exception
 * leaves it.
 */
#include "fuzz_support.h"

#include "services/errors.h"
#include "services/http_client.h"
#include "services/log.h"

#include <map>
#include <string>

namespace qorvan::fuzz {

namespace {

std::map<std::string, TargetFunction> &targets()
{
    // Built on first use, so registrations from other files' static initializers find it ready
    // whatever their order.
    static std::map<std::string, TargetFunction> registered;
    return registered;
}

void quietLog()
{
    // The lines are still built (that is part of what is fuzzed), only not
    // written: millions of inputs would flood the terminal.
    static const bool installed = [] {
        setLogSink([](const QString &line) {
            volatile qsizetype length = line.size();
            (void)length;
        });
        return true;
    }();
    (void)installed;
}

} // namespace

void runOne(TargetFunction target, const uint8_t *data, std::size_t size)
{
    quietLog();
    // No copy is made, so the caller's bytes must outlive the target's run.
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        target(input);
    } catch (const AppError &) {
        // The reader refused the input, as it should refuse bad input.
    }
}

bool registerTarget(const char *name, TargetFunction target)
{
    targets()[name] = target;
    return true;
}

TargetFunction findTarget(const QByteArray &name)
{
    const auto found = targets().find(name.toStdString());
    return found == targets().end() ? nullptr : found->second;
}

QList<QByteArray> splitInput(const QByteArray &input, int count)
{
    QList<QByteArray> parts;
    qsizetype from = 0;
    for (int i = 0; i < count - 1; ++i) {
        // With count 3, a NUL b gives a, b and an empty part. When no NUL is left, from becomes
        // size + 1, which marks the input as used up.
        const qsizetype nul = from <= input.size() ? input.indexOf('\0', from) : -1;
        if (nul < 0) {
            parts << input.mid(from);
            from = input.size() + 1;
        } else {
            parts << input.mid(from, nul - from);
            from = nul + 1;
        }
    }
    parts << (from <= input.size() ? input.mid(from) : QByteArray());
    return parts;
}

ResponseBody bodyFromInput(const QByteArray &input)
{
    if (input.isEmpty())
        return std::monostate{};
    const QByteArray rest = input.mid(1);
    // The cast keeps bytes from 128 up non-negative where char is signed: 255 % 5 is 0, so no
    // body.
    switch (quint8(input.at(0)) % 5) {
    case 0: return std::monostate{};
    case 1: return decodeResponseBody(rest, "application/json", ResponseType::Json);
    case 2: return decodeResponseBody(rest, "text/plain; charset=utf-8", ResponseType::Json);
    case 3: return decodeResponseBody(rest, "application/octet-stream", ResponseType::Bytes);
    default: {
        const qsizetype lineEnd = rest.indexOf('\n');
        const QByteArray contentType = lineEnd < 0 ? rest : rest.left(lineEnd);
        return decodeResponseBody(lineEnd < 0 ? QByteArray() : rest.mid(lineEnd + 1), contentType, ResponseType::Json);
    }
    }
}

JsonValue jsonFromInput(const QByteArray &input)
{
    return json::parse(input);
}

} // namespace qorvan::fuzz
