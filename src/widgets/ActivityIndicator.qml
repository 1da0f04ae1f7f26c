import QtQuick
import Qorvan

// The iOS spinner: twelve rounded spokes whose brightness runs round the
// circle in steps (painted by SpinnerSpokes).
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

    // One painted item: the splash shows it in the first frame of every run.
    SpinnerSpokes {
        anchors.fill: parent
        color: indicator.color
        spokes: indicator.spokes
        step: indicator.step
    }

    NumberAnimation on step {
        from: 0
        to: indicator.spokes
        duration: 1000
        loops: Animation.Infinite
        running: indicator.running && indicator.visible
    }
}
