import QtQuick
import Qorvan

// A rounded 8 px progress bar: a light track and a fill in the tint colour.
// (Named apart from QtQuick.Controls' ProgressBar, with which it would clash
// wherever both modules are imported.)
// `value` runs from 0 to 1.
Item {
    id: bar
    property real value: 0
    property color color: AppThemes.primary
    property color trackColor: "#E5E5EA"
    property string name: qsTr("Progress")

    implicitHeight: 8
    implicitWidth: 200

    Accessible.role: Accessible.ProgressBar
    Accessible.name: name
    Accessible.description: Math.round(Math.max(0, Math.min(1, value)) * 100) + "%"

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: bar.trackColor
    }
    Rectangle {
        objectName: "progressFill"
        width: parent.width * Math.max(0, Math.min(1, bar.value))
        height: parent.height
        radius: height / 2
        color: bar.color
        Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    }
}
