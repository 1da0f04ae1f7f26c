#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qorvan {

// One row of a screen's table that turns a failure's text into a fixed
// message: it matches when the text holds every group, a group being held by
// any one of its keywords.
struct KeywordRow
{
    QList<QStringList> groups;
    QString message;
};

// The message of the first row that matches the lower-cased text, else the
// fallback. Keywords are given in lower case.
QString matchKeywords(const QString &text, const QList<KeywordRow> &rows, const QString &fallback);

} // namespace qorvan
