import QtQuick
import Qorvan

// The navigation bar of a page: a centred title, an optional back control at
// the leading end and a slot for controls at the trailing end. The app's bar
// is the primary blue with a white bold title; `light` gives the translucent
// white iOS bar with a hairline for screens that ask for it.
//
// Escape is the back control while the bar's page is the one on top, unless
// `escapeGoesBack` is false (a page whose back control loses work). A modal
// dialog over the page takes Escape for itself.
//
// QtQuick items alone: the sign-in screen and the hub carry it without the
// controls (the Escape key, which needs the page stack's templates, is
// loaded with the back control).
Rectangle {
    id: bar
    property string title
    property bool light: false
    property bool showBack: false
    property string backText: qsTr("Back")
    property bool escapeGoesBack: true
    // A title too long for the bar wraps over more lines, unless it is
    // kept to one line and cut with an ellipsis.
    property bool titleWraps: true
    property alias trailing: trailingSlot.data
    signal backClicked()

    readonly property color tint: light ? AppThemes.primary : "white"

    implicitHeight: Math.max(52, titleLabel.height + 12)
    color: bar.light ? "#F7F7F7" : AppThemes.navigationBar

    Accessible.role: Accessible.ToolBar
    Accessible.name: title

    Rectangle {
        visible: bar.light
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: AppThemes.separator
    }

    // First in the page's Tab order, as it is first in reading order (a
    // page adds its header after its content). Drawn above the content all
    // the same: a header's z is 1. (A screen of QtQuick items puts its bar
    // first itself.)
    // A Page (of the controls) has its bar as its header.
    function leadTabOrder(page) {
        if (page && page.header === bar && page.contentItem)
            ItemOrder.putBefore(bar, page.contentItem)
    }
    onParentChanged: bar.leadTabOrder(bar.parent)
    Component.onCompleted: bar.leadTabOrder(bar.parent)

    Loader {
        active: bar.showBack
        source: "BackShortcut.qml"
        onLoaded: item.bar = bar
    }

    Pressable {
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
        Accessible.name: text !== "" ? text : qsTr("Back")
        Accessible.onPressAction: bar.backClicked()
        Keys.onReturnPressed: bar.backClicked()
        Keys.onEnterPressed: bar.backClicked()
        onClicked: bar.backClicked()
        Row {
            id: backRow
            anchors.fill: parent
            spacing: 0
            opacity: back.down ? 0.4 : 1
            Icon {
                id: backIcon
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow_back_ios"
                size: 20
                color: bar.tint
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                // Only the chevron when the title needs the room (larger text).
                visible: text !== "" && titleLabel.implicitWidth
                         <= bar.width - 2 * Math.max(backIcon.width + implicitWidth + 16, trailingSlot.width) - 24
                text: back.text
                color: bar.tint
                font.pixelSize: AppThemes.fontSize(17)
            }
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            radius: 8
            border.width: back.visualFocus ? 2 : 0
            border.color: bar.tint
        }
    }

    Text {
        id: titleLabel
        objectName: "navigationTitle"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * Math.max(back.visible ? back.width : 0, trailingSlot.width) - 24)
        text: bar.title
        elide: bar.titleWraps ? Text.ElideNone : Text.ElideRight
        wrapMode: bar.titleWraps ? Text.Wrap : Text.NoWrap
        horizontalAlignment: Text.AlignHCenter
        color: bar.light ? AppThemes.text : "white"
        font.pixelSize: bar.light ? AppThemes.fontSize(17) : AppThemes.navigationTitleSize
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
