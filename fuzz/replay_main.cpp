// Replays kept inputs through one fuzz target without libFuzzer:
//   fuzz_replay <target> <folder or file>...
// Every file is run once; a fault shows as the sanitizers' report and a
// failing exit. Prints how many inputs ran.

#include "fuzz_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <target> <folder or file>...\n", argv[0]);
        return 2;
    }
    const auto target = qorvan::fuzz::findTarget(argv[1]);
    if (!target) {
        std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
        return 2;
    }
    QStringList files;
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        } else if (QFileInfo::exists(path)) {
            files << path;
        }
    }
    files.sort();
    if (files.isEmpty()) {
        std::fprintf(stderr, "no inputs for %s\n", argv[1]);
        return 1;
    }
    for (const QString &path : std::as_const(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        const QByteArray input = file.readAll();
        // A copy of exactly the input's size, so that reading past its end is
        // caught as in the fuzzer.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[size_t(input.size())]);
        std::copy(input.begin(), input.end(), exact.get());
        qorvan::fuzz::runOne(target, exact.get(), std::size_t(input.size()));
    }
    std::printf("%s: %lld inputs replayed\n", argv[1], static_cast<long long>(files.size()));
    return 0;
}
