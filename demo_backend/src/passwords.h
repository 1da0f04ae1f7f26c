#pragma once

#include <QString>

namespace qorvan::backend {

// Passwords are kept as "pbkdf2_sha256$<iterations>$<salt>$<hash>" (salt and
// hash in base64), a fresh random salt per learner.
QString hashPassword(const QString &password);
bool verifyPassword(const QString &password, const QString &encoded);

} // namespace qorvan::backend
