#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace qorvan {

// Writes one diagnostic line to standard output: UTF-8, no level, no time stamp.
void logLine(const QString &line);
// The same for a line already in UTF-8 (lines that carry whole bodies).
void logLineUtf8(QByteArray utf8Line);

// A text on one line: line breaks become spaces, for log lines that must stay
// one line each whatever a server sent.
QString oneLine(QString text);

// Replaces where log lines go (tests capture them); an empty sink restores stdout.
// Returns the sink that was installed before.
using LogSink = std::function<void(const QString &)>;
LogSink setLogSink(LogSink sink);

} // namespace qorvan
