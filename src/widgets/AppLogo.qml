import QtQuick
import Qorvan

// The app's logo, with an icon in its place when the picture cannot be loaded.
// `name` names the picture (objectName) and, with "Fallback" after it, the icon.
Item {
    id: root
    property url source: "qrc:/assets/images/logo.png"
    property string name: "logo"
    property string fallbackIcon: "directions_car"
    property int fallbackSize: 96
    property color fallbackColor: AppThemes.primary
    readonly property bool failed: image.status === Image.Error

    implicitWidth: 120
    implicitHeight: 120

    Image {
        id: image
        objectName: root.name
        anchors.fill: parent
        source: root.source
        sourceSize.width: Math.max(1, root.width) * 2
        sourceSize.height: Math.max(1, root.height) * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
        // Each screen shows it at a size of its own: no copy is kept in the
        // views' picture cache once the screen has gone.
        cache: false
        visible: !root.failed
        Accessible.role: Accessible.Graphic
        Accessible.name: qsTr("Velmora logo")
    }
    Loader {
        anchors.centerIn: parent
        active: root.failed
        sourceComponent: Icon {
            objectName: root.name + "Fallback"
            name: root.fallbackIcon
            size: root.fallbackSize
            color: root.fallbackColor
            description: qsTr("Velmora logo")
        }
    }
}
