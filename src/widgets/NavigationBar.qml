import QtQuick
import QtQuick.Controls
import Qorvan

// The navigation bar of a page: a centred title, an optional back control at
// the leading end and a slot for controls at the trailing end. The app's bar
// is the primary blue with a white bold title; `light` gives the translucent
// white iOS bar with a hairline for screens that ask for it.
ToolBar {
    id: bar
    property string title
    property bool light: false
    property bool showBack: false
    property string backText: "Back"
    property alias trailing: trailingSlot.data
    signal backClicked()

    readonly property color tint: light ? AppThemes.primary : "white"

    implicitHeight: 52
    padding: 0

    Accessible.role: Accessible.ToolBar
    Accessible.name: title

    background: Rectangle {
        color: bar.light ? "#F7F7F7" : AppThemes.navigationBar
        Rectangle {
            visible: bar.light
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: AppThemes.separator
        }
    }

    AbstractButton {
        id: back
        objectName: "navigationBack"
        visible: bar.showBack
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height
        width: backRow.implicitWidth + 12
        text: bar.backText
        Accessible.role: Accessible.Button
        Accessible.name: text !== "" ? text : "Back"
        Accessible.onPressAction: bar.backClicked()
        onClicked: bar.backClicked()
        contentItem: Row {
            id: backRow
            spacing: 0
            opacity: back.down ? 0.4 : 1
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow_back_ios"
                size: 20
                color: bar.tint
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: back.text
                color: bar.tint
                font.pixelSize: 17
            }
        }
        background: null
    }

    Label {
        id: titleLabel
        objectName: "navigationTitle"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * Math.max(back.visible ? back.width : 0, trailingSlot.width) - 24)
        text: bar.title
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        color: bar.light ? AppThemes.text : "white"
        font.pixelSize: bar.light ? 17 : AppThemes.navigationTitleSize
        font.bold: true
    }

    Row {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
