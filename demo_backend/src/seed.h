#pragma once

#include <QDateTime>
#include <QString>

namespace qorvan::backend {

class Database;

struct SeedOptions
{
    // Leaves out the large handbook PDF (its link then answers 404), for
    // tests that do not need it; a later start without this writes it.
    bool withoutHandbook = false;
};

// Brings the data folder up to the current seed version (kSeedVersion): an
// empty database gets the whole demo course, learners and past attempts; one
// seeded with an older version gets the items added since, dated from `now`,
// and keeps everything else (learners registered by hand, their sessions and
// attempts). Draws the media files that are missing. Running it again
// changes nothing.
bool seedDemoContent(Database &database, const QString &mediaDir, const QDateTime &now,
                     const SeedOptions &options, QString *error);

// The seed version a data folder's database holds: 0 when it was never
// seeded, 1 for folders from before seed versions were recorded.
int storedSeedVersion(const Database &database, QString *error);

} // namespace qorvan::backend
