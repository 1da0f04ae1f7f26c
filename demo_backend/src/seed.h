#pragma once

#include <QDateTime>
#include <QString>

namespace qorvan::backend {

class Database;

// Fills an empty database with the demo course, learners and past attempts,
// and draws the media files that are missing. Running it again on the same
// data folder changes nothing.
bool seedDemoContent(Database &database, const QString &mediaDir, const QDateTime &now,
                     QString *error);

} // namespace qorvan::backend
