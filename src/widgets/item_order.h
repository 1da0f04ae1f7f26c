#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qorvan {

// The order of an item among its siblings, which Qt 6.4 lets only C++
// change. The keyboard's Tab chain follows that order (drawing follows z).
class ItemOrder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Moves `item` just before `sibling` among their parent's children;
    // nothing when they are not siblings.
    Q_INVOKABLE static void putBefore(QQuickItem *item, QQuickItem *sibling);
};

} // namespace qorvan
