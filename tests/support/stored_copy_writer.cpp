// Writes one stored copy into a given database file and is killed (SIGKILL)
// at the named step of the write: what a power cut or a killed app leaves.
//   stored_copy_writer <database file> <base url> <step: begun | written | committed> <JSON>
#include "providers/local_database.h"
#include "providers/stored_copies.h"

#include <QCoreApplication>

#include <csignal>

using namespace qorvan;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const QByteArray step = args[3].toUtf8();
    LocalDatabase::setStepHook([step](const char *name) {
        if (step == name)
            std::raise(SIGKILL);
    });
    LocalDatabase db(args[1]);
    StoredCopies copies(&db, QUrl(args[2]));
    const bool written = QCoro::waitFor(copies.save(StoredCopies::Kind::Exams, QString(), json::parse(args[4].toUtf8()),
                                                    QDateTime::currentDateTime()));
    return written ? 0 : 1;
}
