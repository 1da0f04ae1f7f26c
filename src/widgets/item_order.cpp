/*
 * Restacks an item directly before its sibling; null, identical, parentless or unrelated items are
 * ignored.
 */
#include "widgets/item_order.h"

namespace qorvan {

void ItemOrder::putBefore(QQuickItem *item, QQuickItem *sibling)
{
    if (item && sibling && item != sibling && item->parentItem() && item->parentItem() == sibling->parentItem())
        item->stackBefore(sibling);
}

} // namespace qorvan
