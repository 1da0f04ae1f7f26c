/*
 * Turns exceptions and the current call stack into text for logs and dialogs.
 */
#include "services/errors.h"

#include <QStringList>

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>

namespace qorvan {

QString errorText(const std::exception_ptr &error)
{
    try {
        // Rethrowing is the way to reach the type behind the pointer. AppError is caught before
        // its base std::exception, so its text is taken without a trip through UTF-8.
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

namespace {

// "module(mangled+0x1f) [0x…]" with the mangled name demangled, when there is one.
QString frameText(const char *symbol)
{
    const QByteArray text(symbol);
    const qsizetype open = text.indexOf('(');
    const qsizetype plus = open < 0 ? -1 : text.indexOf('+', open);
    // Without a name between "(" and "+" there is nothing to demangle: in "app(+0x1f)" open is 3
    // and plus is 4, so the text is returned as it is.
    if (open < 0 || plus <= open + 1)
        return QString::fromLocal8Bit(text);
    const QByteArray mangled = text.mid(open + 1, plus - open - 1);
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    // A plain C name such as "main" does not demangle and keeps its original text.
    if (status != 0 || !demangled)
        return QString::fromLocal8Bit(text);
    const QString result = QString::fromLocal8Bit(text.left(open + 1)) + QString::fromLocal8Bit(demangled)
                           + QString::fromLocal8Bit(text.mid(plus));
    std::free(demangled);
    return result;
}

} // namespace

QString stackTraceText()
{
    constexpr int kMaxFrames = 64;
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    char **symbols = ::backtrace_symbols(frames, count);
    QStringList lines;
    for (int i = 1; i < count; ++i) { // frame 0 is this function
        // Without memory for the symbol array the bare addresses are listed instead.
        const QString frame = symbols ? frameText(symbols[i]) : QString::asprintf("%p", frames[i]);
        lines << QStringLiteral("#%1 ").arg(i - 1) + frame;
    }
    // One block holds the array and its strings, so this single call releases them all.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

} // namespace qorvan
