import QtQuick
import Qorvan

// The iOS filled button: a rounded bar in the primary blue with white text.
// While busy it shows the spinner in place of its label. `iconName`, if set,
// puts an icon before the label.
Pressable {
    id: button
    property color color: AppThemes.primary
    property bool busy: false
    property string iconName

    implicitHeight: Math.max(50, labelRow.implicitHeight + 16)
    implicitWidth: Math.max(120, labelRow.implicitWidth + 40)
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.55

    // As a control's: what it draws, behind and in front.
    readonly property Item background: backgroundArea
    readonly property Item contentItem: contentArea

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) button.clicked()

    Keys.onReturnPressed: if (enabled) button.clicked()
    Keys.onEnterPressed: if (enabled) button.clicked()

    Rectangle {
        id: backgroundArea
        anchors.fill: parent
        radius: 12
        color: button.color
        opacity: button.down ? 0.75 : 1
        border.width: button.visualFocus ? 2 : 0
        border.color: Qt.darker(button.color, 1.4)
    }

    Item {
        id: contentArea
        anchors.fill: parent
        Row {
            id: labelRow
            anchors.centerIn: parent
            spacing: 6
            visible: !button.busy
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.iconName !== ""
                name: button.iconName
                size: 20
                color: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                // Wraps when larger text leaves the line too short.
                width: Math.min(implicitWidth, button.width - 24 - (button.iconName !== "" ? 26 : 0))
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                text: button.text
                color: "white"
                font.pixelSize: AppThemes.fontSize(17)
                font.weight: Font.DemiBold
            }
        }
        ActivityIndicator {
            anchors.centerIn: parent
            running: button.busy
            color: "white"
            size: 22
        }
    }
}
