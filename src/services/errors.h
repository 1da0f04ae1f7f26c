#pragma once

#include <QString>

#include <exception>
#include <string>

namespace qorvan {

// Base of the application's own errors: carries the text that log lines and
// dialogs show for it.
class AppError : public std::exception
{
public:
    explicit AppError(QString text) : m_text(std::move(text)), m_utf8(m_text.toStdString()) {}
    const char *what() const noexcept override { return m_utf8.c_str(); }
    const QString &text() const { return m_text; }

protected:
    void setText(QString text)
    {
        m_text = std::move(text);
        m_utf8 = m_text.toStdString();
    }

private:
    QString m_text;
    std::string m_utf8;
};

// A JSON member or value of the wrong kind.
class JsonTypeError : public AppError
{
public:
    using AppError::AppError;
};

// Text that was to be JSON and is not.
class JsonFormatError : public AppError
{
public:
    using AppError::AppError;
};

// A failure raised with a plain message; its text form is "Exception: " + message.
class MessageError : public AppError
{
public:
    explicit MessageError(const QString &message) : AppError(QStringLiteral("Exception: ") + message), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The text form of any error caught as an exception pointer.
QString errorText(const std::exception_ptr &error);

// A backtrace of the calling thread, one frame a line ("#0 …", innermost first,
// this function left out), for log lines that show where a failure was handled.
// Names are demangled where the binary exports them; other frames show their
// module and offset.
QString stackTraceText();

} // namespace qorvan
