#pragma once

#include <QString>

namespace qorvan::document_cache {

// Where a tutorial's document is kept on this device. The PDF page fills the
// cache; the tutorial list only asks whether a document is in it.

// A document URL as given (absolute, or a path on the backend's server) made
// absolute against the backend's base URL ("…/api/").
QString fullUrlOf(const QString &url, const QString &baseUrl);
// The cache file's name for a full URL: "pdf_" + 16 hex digits of its SHA-256 + ".pdf".
QString keyOf(const QString &fullUrl);
// The cache folder: "pdf_cache" in `documentsFolder`, or in the user's
// documents folder when that is empty. Empty when there is none.
QString folder(const QString &documentsFolder = QString());
// Whether the document of `url` is on this device (not checked beyond that).
bool isCached(const QString &url, const QString &baseUrl, const QString &documentsFolder = QString());

} // namespace qorvan::document_cache
