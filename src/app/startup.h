#pragma once

#include "services/http_types.h"

#include <QCoroTask>
#include <QUrl>

namespace qorvan {

// Asks once whether the backend answers at its base URL and logs the outcome;
// never fails. The whole exchange, connection included, is bounded by `limit`,
// so a host that drops packets cannot keep the window from opening for minutes.
QCoro::Task<void> probeBackend(QUrl baseUrl, Milliseconds limit = Milliseconds(3000));

// One log line for each part of the desktop the app can do without but works
// worse without: the icon font, folders it can write, the accessibility bus
// (answered later, without holding up start-up). Needs the GUI application.
void reportMissingDesktopParts();

// Keeps freed memory for reuse instead of handing it back to the system at
// once: large documents, page images and network buffers are allocated
// again and again, and every fresh page costs a page fault (on virtual
// machines, a costly one). Called first thing in main().
void tuneMemoryAllocator();

} // namespace qorvan
