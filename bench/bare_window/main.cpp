// The floor for start-up and memory: a bare Qt Quick window of the
// application's size and colour, with nothing in it, that ends its run
// after its first frame when QORVAN_QUIT_AFTER_FIRST_FRAME is set, like the
// application does.
#include "app/first_frame.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "Window { width: 400; height: 780; visible: true; color: \"#F2F2F7\" }\n"));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    // The same hook as the application's, so that both sides are timed alike.
    if (window && qEnvironmentVariableIsSet("QORVAN_QUIT_AFTER_FIRST_FRAME"))
        qorvan::afterFirstFrame(window, [] { QCoreApplication::quit(); });
    return app.exec();
}
