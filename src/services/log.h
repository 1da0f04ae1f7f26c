#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <functional>

namespace qorvan {

// The app's logging categories. Each starts with info and above on and debug
// off; QT_LOGGING_RULES (or qtlogging.ini) turns a category's debug output
// on, for example "qorvan.pdf.debug=true" or "qorvan.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcApp)       // qorvan.app: start-up, the desktop's parts, routes, texts, background tasks
Q_DECLARE_LOGGING_CATEGORY(lcHttp)      // qorvan.http: the backend client and the start-up probe
Q_DECLARE_LOGGING_CATEGORY(lcSession)   // qorvan.session: the session token and the credential store
Q_DECLARE_LOGGING_CATEGORY(lcExams)     // qorvan.exams: exams, their detail, the timed exam, the history
Q_DECLARE_LOGGING_CATEGORY(lcTutorials) // qorvan.tutorials: the tutorial list and its records
Q_DECLARE_LOGGING_CATEGORY(lcPdf)       // qorvan.pdf: a tutorial's document, its cache and its page
Q_DECLARE_LOGGING_CATEGORY(lcStore)     // qorvan.store: the local database and the stored copies
Q_DECLARE_LOGGING_CATEGORY(lcOutbox)    // qorvan.outbox: attempts kept to be sent later

// Writes one line of `category` to standard output: UTF-8, no level, no time
// stamp, no category name. These lines are the app's behaviour (scripts and
// the people who help learners read them): they are written whatever the
// logging rules or the message pattern say.
void logLine(const QLoggingCategory &category, const QString &line);
// The same for a line already in UTF-8 (lines that carry whole bodies).
void logLineUtf8(const QLoggingCategory &category, const QByteArray &utf8Line);
// A detail line (steps, timings, internals): written the same way, but only
// while the category's debug output is on.
void logDetail(const QLoggingCategory &category, const QString &line);

// Installs the message handler that writes the lines above (once; logLine
// does it on first use). Every other message, Qt's own warnings among them,
// goes on to the handler that was installed before, which writes to
// standard error in Qt's format.
void installLogHandler();

// A text on one line: line breaks become spaces, for log lines that must stay
// one line each whatever a server sent.
QString oneLine(QString text);

// Replaces where the app's lines go (tests capture them); an empty sink
// restores stdout. Returns the sink that was installed before.
using LogSink = std::function<void(const QString &)>;
LogSink setLogSink(LogSink sink);

} // namespace qorvan
