import QtQuick
import QtQuick.Controls
import Qorvan

// A single-line text field in the shared decoration of the sign-in forms
// (AppThemes.inputDecoration): white fill, 1 px light grey border, radius 8.
// `obscured` hides the text behind "•"; `trailing` holds an optional button at
// the right end (the eye of the password fields).
TextField {
    id: field
    property bool obscured: false
    property alias trailing: trailingSlot.data

    readonly property QtObject decoration: AppThemes.inputDecoration

    implicitHeight: 50
    leftPadding: 14
    rightPadding: trailingSlot.children.length > 0 ? trailingSlot.width + 8 : 14
    font.pixelSize: 16
    color: AppThemes.text
    placeholderTextColor: "#9E9E9E"
    selectByMouse: true
    echoMode: obscured ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    verticalAlignment: TextInput.AlignVCenter

    // Named by its placeholder; an obscured field never hands its text over.
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
    Accessible.passwordEdit: obscured

    background: Rectangle {
        color: field.decoration.fill
        radius: field.decoration.radius
        border.width: field.decoration.borderWidth
        border.color: field.activeFocus ? AppThemes.primary : field.decoration.borderColor
    }

    Row {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
    }
}
