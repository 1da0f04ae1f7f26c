import QtQuick
import Qorvan

// A single-line text field in the shared decoration of the sign-in forms
// (AppThemes.inputDecoration): white fill, 1 px light grey border, radius 8.
// `obscured` hides the text behind "•"; `trailing` holds an optional button at
// the right end (the eye of the password fields). A TextInput with the
// placeholder and frame of the controls' field, so that the sign-in screen
// needs no controls.
//
// Its height (a TextInput's implicit size is its own) is `minimumHeight`, or
// the text with 6 px and `textMargin` above and below it when that is more.
TextInput {
    id: field
    property bool obscured: false
    property alias trailing: trailingSlot.data
    property string placeholderText
    property color placeholderTextColor: "#9E9E9E"
    property real minimumHeight: 50
    property real textMargin: 4

    topPadding: Math.max(6 + textMargin, (minimumHeight - contentHeight) / 2)
    bottomPadding: topPadding
    leftPadding: 14
    rightPadding: trailingSlot.children.length > 0 ? trailingSlot.width + 8 : 14
    font.pixelSize: AppThemes.fontSize(16)
    color: AppThemes.text
    selectionColor: AppThemes.primary
    selectedTextColor: "white"
    activeFocusOnTab: true
    selectByMouse: true
    echoMode: obscured ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    verticalAlignment: TextInput.AlignVCenter

    // Named by its placeholder. Qt 6.4 hands the clear text of a password
    // input out as its accessible value and text, so while obscured the field
    // itself leaves the accessibility tree and a stand-in without any text
    // takes its place. (The stand-in does not claim passwordEdit: Qt then
    // drops its name, and the description says it is secure instead.)
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
    Accessible.ignored: obscured
    Accessible.onPressAction: field.forceActiveFocus()

    // Under the text (a child with a negative z is drawn below its parent).
    Rectangle {
        anchors.fill: parent
        z: -1
        color: AppThemes.inputDecoration.fill
        radius: AppThemes.inputDecoration.radius
        // The keyboard's ring while the field has it.
        border.width: field.activeFocus ? 2 : AppThemes.inputDecoration.borderWidth
        border.color: field.activeFocus ? AppThemes.primary : AppThemes.inputDecoration.borderColor
    }

    Text {
        id: placeholder
        x: field.leftPadding
        y: field.topPadding
        width: field.width - (field.leftPadding + field.rightPadding)
        height: field.height - (field.topPadding + field.bottomPadding)
        text: field.placeholderText
        font: field.font
        color: field.placeholderTextColor
        horizontalAlignment: field.horizontalAlignment
        verticalAlignment: field.verticalAlignment
        visible: !field.length && !field.preeditText && (!field.activeFocus || field.horizontalAlignment !== Qt.AlignHCenter)
        elide: Text.ElideRight
        renderType: field.renderType
    }

    Item {
        objectName: "secureAccessible"
        anchors.fill: parent
        Accessible.role: Accessible.EditableText
        Accessible.name: field.placeholderText
        Accessible.description: qsTr("Secure text field")
        Accessible.editable: true
        Accessible.focusable: true
        Accessible.focused: field.activeFocus
        Accessible.ignored: !field.obscured
        Accessible.onPressAction: field.forceActiveFocus()
    }

    Row {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
    }
}
