/*
 * Makes shared objects on demand, finds them by class name and destroys them in reverse order of
 * creation. lookup() runs an entry's factory when it holds no instance yet and notes the result in
 * m_creationOrder, which the destructor walks backwards.
 */
#include "app/registry.h"

namespace qorvan {

Registry::~Registry()
{
    // Dispose in the reverse order of creation.
    for (auto it = m_creationOrder.rbegin(); it != m_creationOrder.rend(); ++it) {
        for (auto &entry : m_entries) {
            if (entry.instance.get() == *it)
                entry.instance.reset();
        }
    }
}

QObject *Registry::lookup(const char *className)
{
    for (auto &entry : m_entries) {
        if (entry.name == className) {
            if (!entry.instance) {
                entry.instance = entry.factory();
                // Noted only after the factory returns: if A's factory looks up B, B is listed
                // first, so A is destroyed while B still exists.
                m_creationOrder.push_back(entry.instance.get());
            }
            return entry.instance.get();
        }
    }
    return nullptr;
}

bool Registry::isCreated(const char *className) const
{
    for (const auto &entry : m_entries) {
        if (entry.name == className)
            return entry.instance != nullptr;
    }
    return false;
}

QStringList Registry::entryNames() const
{
    QStringList names;
    for (const auto &entry : m_entries)
        names << QString::fromLatin1(entry.name);
    return names;
}

} // namespace qorvan
