#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qorvan {

// One row of a screen's table that turns a failure's text into a fixed
// message: it matches when the text holds every group, a group being held by
// any one of its keywords. The message is the English source text, marked
// with QT_TR_NOOP: the screen translates it when it shows it, so a table
// made once still follows the language in use.
struct KeywordRow
{
    QList<QStringList> groups;
    const char *message;
};

// The message of the first row that matches the lower-cased text, else the
// fallback. Keywords are given in lower case.
const char *matchKeywords(const QString &text, const QList<KeywordRow> &rows, const char *fallback);

} // namespace qorvan
