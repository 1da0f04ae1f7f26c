#pragma once

#include <QFile>
#include <QObject>
#include <QQuickWindow>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <time.h>

namespace qorvan {

// Runs `then` once, on the GUI thread, after the window's first frame is on
// screen: for start-up work that the first frame does not need, start-up
// measurements (bench/) and the installed package's check
// (scripts/try-package-in-chroot). With QORVAN_FIRST_FRAME_STAMP naming
// a file, writes there the moment of that swap (CLOCK_MONOTONIC, in
// nanoseconds), taken as it happens, so that a harness can time process start
// to first frame without counting the run's end. With QORVAN_FIRST_FRAME_CPU
// naming a file, writes there the processor time all the process's threads
// had used by then (nanoseconds): a figure the machine's load hardly moves.
// Header-only: the bare
// reference window in bench/ uses it too.
inline void afterFirstFrame(QQuickWindow *window, std::function<void()> then)
{
    auto swappedAt = std::make_shared<std::atomic<qint64>>(0);
    auto cpuAt = std::make_shared<std::atomic<qint64>>(0);
    auto connections = std::make_shared<std::array<QMetaObject::Connection, 2>>();
    (*connections)[0] = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [swappedAt, cpuAt] {
            qint64 none = 0;
            if (!swappedAt->compare_exchange_strong(
                    none, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count()))
                return;
            timespec cpu{};
            if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) == 0)
                cpuAt->store(qint64(cpu.tv_sec) * 1000000000 + cpu.tv_nsec);
        },
        Qt::DirectConnection);
    auto done = std::make_shared<bool>(false);
    (*connections)[1] = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [swappedAt, cpuAt, done, connections, then = std::move(then)] {
            if (std::exchange(*done, true))
                return;
            // The later frames need nothing from here.
            for (const auto &connection : *connections)
                QObject::disconnect(connection);
            const QString stampFile = qEnvironmentVariable("QORVAN_FIRST_FRAME_STAMP");
            QFile stamp(stampFile);
            if (!stampFile.isEmpty() && stamp.open(QIODevice::WriteOnly | QIODevice::Truncate))
                stamp.write(QByteArray::number(swappedAt->load()));
            const QString cpuFile = qEnvironmentVariable("QORVAN_FIRST_FRAME_CPU");
            QFile cpu(cpuFile);
            if (!cpuFile.isEmpty() && cpu.open(QIODevice::WriteOnly | QIODevice::Truncate))
                cpu.write(QByteArray::number(cpuAt->load()));
            then();
        },
        Qt::QueuedConnection);
}

} // namespace qorvan
