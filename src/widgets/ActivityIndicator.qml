import QtQuick

// The iOS spinner: twelve rounded spokes whose brightness runs round the
// circle in steps.
Item {
    id: indicator
    property bool running: true
    property color color: "#8E8E93"
    property real size: 20
    property int spokes: 12
    property int step

    implicitWidth: size
    implicitHeight: size
    visible: running

    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Loading")
    Accessible.ignored: !running

    Repeater {
        model: indicator.spokes
        Rectangle {
            id: spoke
            required property int index
            x: (indicator.width - spoke.width) / 2
            y: 0
            width: Math.max(2, indicator.size * 0.09)
            height: indicator.size * 0.28
            radius: spoke.width / 2
            color: indicator.color
            // The newest spoke is the brightest; the others fade behind it.
            opacity: 1 - ((indicator.step - spoke.index + indicator.spokes) % indicator.spokes) / indicator.spokes * 0.85
            transform: Rotation {
                origin.x: spoke.width / 2
                origin.y: indicator.height / 2
                angle: spoke.index * 360 / indicator.spokes
            }
        }
    }

    NumberAnimation on step {
        from: 0
        to: indicator.spokes
        duration: 1000
        loops: Animation.Infinite
        running: indicator.running && indicator.visible
    }
}
