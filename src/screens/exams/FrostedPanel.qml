import QtQuick
import Qt5Compat.GraphicalEffects

// The frosted glass of the exam list's panel: what lies behind it, blurred,
// within rounded corners. A shader effect: the list loads it by name only
// where shader effects run, since importing the effects module maps its
// shader compiler (about 8 MB resident).
Item {
    id: frosted
    // What shows through, and the part of it behind the panel.
    property Item behind: null
    property rect behindRect
    property real radius: 20

    layer.enabled: true
    layer.effect: OpacityMask {
        maskSource: Rectangle {
            width: frosted.width
            height: frosted.height
            radius: frosted.radius
        }
    }
    ShaderEffectSource {
        id: behindSource
        anchors.fill: parent
        visible: false
        sourceItem: frosted.behind
        sourceRect: frosted.behindRect
    }
    FastBlur {
        anchors.fill: parent
        radius: 48
        source: behindSource
    }
}
