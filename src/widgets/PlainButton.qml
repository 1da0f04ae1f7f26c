import QtQuick
import Qorvan

// The iOS text button: tinted text without a frame, dimmed while pressed.
Pressable {
    id: button
    property color color: AppThemes.primary
    property int fontSize: 16
    property bool bold: false

    implicitHeight: Math.max(44, label.implicitHeight + 8)
    implicitWidth: label.implicitWidth + 16
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.4

    // As a control's: what it draws, behind and in front.
    readonly property Item background: backgroundArea
    readonly property Item contentItem: label

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) button.clicked()

    Keys.onReturnPressed: if (enabled) button.clicked()
    Keys.onEnterPressed: if (enabled) button.clicked()

    Rectangle {
        id: backgroundArea
        anchors.fill: parent
        color: "transparent"
        radius: 8
        border.width: button.visualFocus ? 1 : 0
        border.color: button.color
    }

    Text {
        id: label
        anchors.fill: parent
        text: button.text
        color: button.color
        opacity: button.down ? 0.35 : 1
        font.pixelSize: AppThemes.fontSize(button.fontSize)
        font.weight: button.bold ? Font.DemiBold : Font.Normal
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
    }
}
