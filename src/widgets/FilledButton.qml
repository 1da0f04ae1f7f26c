import QtQuick
import QtQuick.Controls
import Qorvan

// The iOS filled button: a rounded bar in the primary blue with white text.
// While busy it shows the spinner in place of its label.
AbstractButton {
    id: button
    property color color: AppThemes.primary
    property bool busy: false

    implicitHeight: 50
    implicitWidth: Math.max(120, label.implicitWidth + 40)
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.55

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) button.clicked()

    Keys.onReturnPressed: if (enabled) button.clicked()
    Keys.onEnterPressed: if (enabled) button.clicked()

    background: Rectangle {
        radius: 12
        color: button.color
        opacity: button.down ? 0.75 : 1
        border.width: button.visualFocus ? 2 : 0
        border.color: Qt.darker(button.color, 1.4)
    }

    contentItem: Item {
        Label {
            id: label
            anchors.centerIn: parent
            visible: !button.busy
            text: button.text
            color: "white"
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        ActivityIndicator {
            anchors.centerIn: parent
            running: button.busy
            color: "white"
            size: 22
        }
    }
}
