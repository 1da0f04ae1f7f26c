#pragma once

#include "services/http_types.h"

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <thread>
#include <vector>

namespace qorvan {

// Asks once whether the backend answers at its base URL and logs the outcome;
// never fails. The whole exchange, connection included, is bounded by `limit`,
// so a host that drops packets cannot keep the window from opening for minutes.
QCoro::Task<void> probeBackend(QUrl baseUrl, Milliseconds limit = Milliseconds(3000));

// One log line for each part of the desktop the app can do without but works
// worse without: the icon font, folders it can write, the accessibility bus
// (answered later, without holding up start-up). Needs the GUI application.
void reportMissingDesktopParts();

// Readies, on threads of their own, what the first frame needs and what does
// not need the GUI thread, so that it runs on another core beside the
// toolkit's start: fontconfig's configuration and font caches, the font
// database (the splash's text), the plugin of the QML module that the window
// imports and the program does not link, and the session bus connection (the
// accessibility bridge needs it before the first frame). The GUI thread never
// waits for this work: it finds it done, or does it itself.
class StartupWarmUp
{
public:
    // Starts on fontconfig at once: it needs no Qt.
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;

    // The rest, which needs the GUI application (its font database, Qt's paths).
    void afterGuiApplication();
    // Waits for the threads; call it before the GUI application goes.
    void join();

private:
    std::vector<std::thread> m_threads;
};

// Keeps freed memory for reuse instead of handing it back to the system at
// once: large documents, page images and network buffers are allocated
// again and again, and every fresh page costs a page fault (on virtual
// machines, a costly one). Called first thing in main().
void tuneMemoryAllocator();

// What a screen that has gone left free in the heap goes back to the
// system, whatever the thresholds above keep: a moment after it went
// (`after`, counted again from the last request), when its items, their
// drawings in the scene graph (dropped at the next frame) and what it
// deleted later are gone too. GUI thread.
void releaseFreedMemorySoon(std::chrono::milliseconds after = std::chrono::seconds(1));

// Whether to draw with Qt Quick's software scene graph: on a desktop
// (`platform` xcb or wayland) with no GPU render node in `driFolder`, the
// OpenGL path runs on Mesa's llvmpipe, which compiles every shader with LLVM
// on the processor; the software scene graph draws the same screens with
// half the start-up time and without LLVM's memory. A choice made by the
// user (QT_QUICK_BACKEND, QSG_RHI_BACKEND) stands.
bool prefersSoftwareSceneGraph(const QString &platform, const QString &driFolder = QStringLiteral("/dev/dri"));
// Applies it, before the first window. Needs the GUI application.
void chooseSceneGraph();

} // namespace qorvan
