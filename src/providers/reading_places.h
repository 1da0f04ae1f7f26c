#pragma once

#include "providers/local_database.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace qorvan {

// Where each learner left each tutorial's document, kept in the local
// database: the page and the zoom, and the SHA-256 of the cached file that
// place is in. The places say only where a handbook was left, so they stay
// after sign-out.
//
// Every place of a document is in the file now in the cache: when a new file
// is written, the places in any other file go (fileWritten), so the digest of
// any place of a document is the cached file's.
class ReadingPlaces
{
public:
    struct Place
    {
        int page = 1; // from 1
        double zoom = 1.0; // 1: the pages fit the view's width
        QString fileSha256; // hex, lower case
    };
    struct Found
    {
        std::optional<Place> mine; // this learner's
        // The cached file's digest as any learner's place knows it; empty when
        // no place of the document is kept.
        QString fileSha256;
    };

    // `database` may be null or unusable: nothing is then kept or found.
    explicit ReadingPlaces(LocalDatabase *database) : m_database(database) {}

    QCoro::Task<Found> load(QString learner, QString documentUrl);
    QCoro::Task<bool> save(QString learner, QString documentUrl, Place place);
    // The cache now holds the file with `fileSha256` for `documentUrl`: the
    // places kept in any other file are removed.
    QCoro::Task<bool> fileWritten(QString documentUrl, QString fileSha256);

    // The SHA-256 of a file in hex, read in pieces (not mapped: the pages
    // read are not kept in the caller's memory); empty when it cannot be read.
    // Slow for a large file: for a worker thread.
    static QString sha256OfFile(const QString &path);

private:
    QPointer<LocalDatabase> m_database;
};

} // namespace qorvan
