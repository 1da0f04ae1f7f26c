/*
 * Turns a password into a self-describing PBKDF2 string and checks passwords against such strings.
 * The iteration count and salt travel with the hash, so verifyPassword repeats the derivation with
 * the stored values, and raising kIterations affects new hashes while older ones still verify.
 */
#include "passwords.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace qorvan::backend {

namespace {

constexpr int kIterations = 120000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
const QString kAlgorithm = QStringLiteral("pbkdf2_sha256");

// The key length is fixed, not stored: changing kKeyBytes would make existing hashes fail the size
// check in verifyPassword.
QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                              salt, iterations, kKeyBytes);
}

} // namespace

QString hashPassword(const QString &password)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray key = derive(password, salt, kIterations);
    // The base64 alphabet has no '$', so the joined string splits back into exactly four parts.
    return QStringList{kAlgorithm, QString::number(kIterations),
                       QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64())}
        .join(QLatin1Char('$'));
}

bool verifyPassword(const QString &password, const QString &encoded)
{
    const QStringList parts = encoded.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kAlgorithm)
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    // Rejects a count that is not a number or not positive before it reaches the derivation.
    if (!ok || iterations <= 0)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts.at(3).toLatin1());
    const QByteArray actual = derive(password, salt, iterations);
    // Compare every byte so the time taken does not tell how much matched.
    if (actual.size() != expected.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < actual.size(); ++i)
        diff |= static_cast<unsigned char>(actual.at(i) ^ expected.at(i));
    return diff == 0;
}

} // namespace qorvan::backend
