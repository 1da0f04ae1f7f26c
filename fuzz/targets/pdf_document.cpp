// The PDF page's reading of outside input: the document URL building, the
// cache key, the header check and the size text. Input: the tutorial's URL,
// NUL, the backend base URL, NUL, the document's first bytes.
#include "fuzz_support.h"

#include "screens/tutorials/pdf_viewer_page.h"
#include "services/errors.h"

#include <cstring>

using namespace qorvan;

QORVAN_FUZZ_TARGET(pdf_document)
{
    const QList<QByteArray> parts = fuzz::splitInput(input, 3);
    const QString fullUrl = PdfViewerPageState::_buildFullUrl(QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]));
    const QString key = PdfViewerPageState::_generateCacheKey(fullUrl);
    if (key.size() != 24)
        __builtin_trap();
    qint64 count = 0;
    std::memcpy(&count, parts[2].constData(), std::min<std::size_t>(sizeof count, std::size_t(parts[2].size())));
    (void)PdfViewerPageState::_formatBytes(count);
    try {
        PdfViewerPageState::checkPdfBytes(parts[2]);
    } catch (const MessageError &error) {
        (void)PdfViewerPageState::_getUserFriendlyError(error.text());
    }
}
