#pragma once

#include <QString>

class QQmlEngine;

namespace qorvan {

// Network access of the views (the question pictures): plain requests, never
// with the session token, through a disk cache in the application's cache
// folder, which is asked first (and alone while the backend cannot be
// reached). Set once on each engine, before it loads anything.
void useCachedImageNetwork(QQmlEngine &engine);

// Where the views' network cache lives.
QString imageCacheFolder();

} // namespace qorvan
