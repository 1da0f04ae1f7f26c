#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace qorvan {

// The shared state objects of the run. Each entry is a factory that runs the
// first time anything looks the object up; the object then lives until the
// registry goes away at the end of the run.
class Registry
{
public:
    Registry() = default;
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;
    ~Registry();

    template<typename T>
    void add(std::function<std::unique_ptr<T>()> factory)
    {
        m_entries.push_back(Entry{T::staticMetaObject.className(), [f = std::move(factory)]() -> std::unique_ptr<QObject> { return f(); }, nullptr});
    }

    template<typename T>
    T *lookup()
    {
        return static_cast<T *>(lookup(T::staticMetaObject.className()));
    }

    template<typename T>
    bool isCreated() const
    {
        return isCreated(T::staticMetaObject.className());
    }

    QObject *lookup(const char *className);
    bool isCreated(const char *className) const;
    // Class names of the entries, in the order they were added.
    QStringList entryNames() const;

private:
    struct Entry
    {
        QByteArray name;
        std::function<std::unique_ptr<QObject>()> factory;
        std::unique_ptr<QObject> instance;
    };
    std::vector<Entry> m_entries;
    std::vector<QObject *> m_creationOrder;
};

} // namespace qorvan
