import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// One answer option: a round mark, 8 points of space, and the answer's text,
// which wraps. Picked when `groupValue` equals `value`: a blue ring with a
// filled centre; otherwise an empty grey circle. A tap (or Space, or Return) anywhere
// on the row emits changed(value). It keeps no state of its own.
Item {
    id: choice
    property string label
    property var groupValue
    property var value
    signal changed(var value)

    readonly property bool picked: choice.groupValue !== undefined && choice.groupValue !== null
                                   && choice.groupValue === choice.value

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 8
    activeFocusOnTab: true

    Accessible.role: Accessible.RadioButton
    // An option without text still needs a name to be heard and picked by.
    Accessible.name: choice.label.trim() !== "" ? choice.label : qsTr("Option %1: no text").arg(choice.value + 1)
    Accessible.checkable: true
    Accessible.checked: choice.picked
    Accessible.focusable: true
    Accessible.focused: choice.activeFocus
    Accessible.onPressAction: choice.changed(choice.value)
    Accessible.onToggleAction: choice.changed(choice.value)

    Keys.onSpacePressed: choice.changed(choice.value)
    Keys.onReturnPressed: choice.changed(choice.value)
    Keys.onEnterPressed: choice.changed(choice.value)

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: tap.pressed ? "#E5E5EA" : "transparent"
        border.width: choice.activeFocus ? 2 : 0
        border.color: AppThemes.primary
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 8

        Rectangle {
            objectName: "choiceMark"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Math.max(0, (choiceLabel.font.pixelSize * 1.35 - height) / 2)
            implicitWidth: 20
            implicitHeight: 20
            radius: 10
            color: "transparent"
            border.width: choice.picked ? 2 : 1.5
            border.color: choice.picked ? AppThemes.primary : AppThemes.systemGrey
            Rectangle {
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 5
                visible: choice.picked
                color: AppThemes.primary
            }
        }
        Label {
            id: choiceLabel
            objectName: "choiceLabel"
            Layout.fillWidth: true
            text: choice.label
            color: AppThemes.text
            font.pixelSize: AppThemes.fontSize(15)
            wrapMode: Text.WordWrap
            // The row itself carries the name.
            Accessible.ignored: true
        }
    }

    MouseArea {
        id: tap
        anchors.fill: parent
        onClicked: choice.changed(choice.value)
    }
}
