import QtQuick

// The thin bar at the right edge of a scrolling area that shows, while it
// moves, where the view stands in its content (the controls' scroll
// indicator, drawn with QtQuick items). Placed inside the Flickable.
Rectangle {
    id: mark
    required property Flickable flickable
    readonly property real ratio: mark.flickable.visibleArea.heightRatio

    parent: mark.flickable
    visible: mark.ratio < 1.0
    x: mark.flickable.width - width - 2
    y: 2 + Math.max(0, mark.flickable.visibleArea.yPosition) * (mark.flickable.height - 4)
    width: 2
    height: Math.max(2, Math.min(mark.ratio, 1 - Math.max(0, mark.flickable.visibleArea.yPosition)) * (mark.flickable.height - 4))
    color: "#A0A0A0"
    opacity: mark.flickable.moving ? 0.75 : 0
    Behavior on opacity {
        NumberAnimation { duration: mark.flickable.moving ? 0 : 450 }
    }
}
