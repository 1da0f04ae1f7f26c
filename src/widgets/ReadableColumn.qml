import QtQuick
import QtQuick.Layouts
import Qorvan

// A column of content at the readable width, centred in its parent (a page,
// or a Flickable's content), with at least `margin` on either side.
ColumnLayout {
    property real margin: 24
    x: parent ? AppThemes.sideMargin(parent.width, margin) : margin
    width: parent ? parent.width - 2 * x : implicitWidth
}
