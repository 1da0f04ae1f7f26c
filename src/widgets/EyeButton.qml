import QtQuick
import Qorvan

// The grey eye at the end of a password field: a crossed-out eye while the
// text is hidden, an open eye while it is shown. Tab passes it by, so that Tab
// goes from field to field.
Pressable {
    id: button
    property bool obscured: true

    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.NoFocus

    Accessible.role: Accessible.Button
    Accessible.name: obscured ? qsTr("Show password") : qsTr("Hide password")
    Accessible.onPressAction: button.clicked()

    Icon {
        anchors.centerIn: parent
        name: button.obscured ? "visibility_off" : "visibility"
        size: 22
        color: "#9E9E9E"
        opacity: button.down ? 0.5 : 1
    }
}
