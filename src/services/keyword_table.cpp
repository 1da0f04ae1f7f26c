/*
 * Picks a fixed message for a text by plain substring search, so a keyword also matches inside a
 * longer word.
 */
#include "services/keyword_table.h"

#include <algorithm>

namespace qorvan {

const char *matchKeywords(const QString &text, const QList<KeywordRow> &rows, const char *fallback)
{
    const QString lower = text.toLower();
    const auto holds = [&lower](const QStringList &group) {
        return std::any_of(group.cbegin(), group.cend(), [&lower](const QString &keyword) { return lower.contains(keyword); });
    };
    for (const KeywordRow &row : rows) {
        // A row with no groups matches every text and hides the rows after it; an empty group
        // never holds.
        if (std::all_of(row.groups.cbegin(), row.groups.cend(), holds))
            return row.message;
    }
    return fallback;
}

} // namespace qorvan
