#pragma once

#include "services/http_types.h"
#include "services/json.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// One fuzz target per file in targets/. QORVAN_FUZZ_TARGET(name) { ... } is the
// body that takes one input. Built with libFuzzer (QORVAN_FUZZ_LIBFUZZER) it is
// LLVMFuzzerTestOneInput; otherwise it is registered under `name` for the
// replay program, which feeds it the kept corpus and the regression cases.
//
// The application's own failures (AppError: type errors, text that is no
// JSON, ...) are how its readers refuse bad input, and end an input quietly;
// anything else escaping a target is a fault and ends the run.

namespace qorvan::fuzz {

using TargetFunction = void (*)(const QByteArray &input);

// Runs one input: log lines are built but not printed.
void runOne(TargetFunction target, const uint8_t *data, std::size_t size);
bool registerTarget(const char *name, TargetFunction target);
TargetFunction findTarget(const QByteArray &name);

// Splits an input into `count` parts at its first count - 1 NUL bytes (the
// parts past the last NUL are empty).
QList<QByteArray> splitInput(const QByteArray &input, int count);

// A response body as the client delivers it, chosen by the input's first
// byte: none; declared as JSON (decoded, or text when it is no JSON); as
// text/plain; raw bytes; or with the content type named by the first line.
ResponseBody bodyFromInput(const QByteArray &input);

// The input decoded as JSON (JsonFormatError when it is not).
JsonValue jsonFromInput(const QByteArray &input);

} // namespace qorvan::fuzz

#ifdef QORVAN_FUZZ_LIBFUZZER
#define QORVAN_FUZZ_ENTRY(name)                                                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)                                        \
    {                                                                                                                  \
        qorvan::fuzz::runOne(fuzzOne_##name, data, size);                                                              \
        return 0;                                                                                                      \
    }
#else
#define QORVAN_FUZZ_ENTRY(name) [[maybe_unused]] static const bool registered_##name = qorvan::fuzz::registerTarget(#name, fuzzOne_##name);
#endif

#define QORVAN_FUZZ_TARGET(name)                                                                                       \
    static void fuzzOne_##name(const QByteArray &input);                                                               \
    QORVAN_FUZZ_ENTRY(name)                                                                                            \
    static void fuzzOne_##name(const QByteArray &input)
