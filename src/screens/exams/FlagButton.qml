import QtQuick
import QtQuick.Controls
import Qorvan

// The exam header's flag: an outlined grey flag, or a filled orange one while
// the question on screen is flagged for review. F does the same from the
// keyboard, so Tab passes it by.
AbstractButton {
    id: button
    property bool flagged: false

    implicitWidth: 40
    implicitHeight: 32
    focusPolicy: Qt.NoFocus

    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Flag for review")
    Accessible.checkable: true
    Accessible.checked: button.flagged
    Accessible.onPressAction: button.clicked()

    contentItem: Icon {
        objectName: "flagIcon"
        name: button.flagged ? "flag" : "outlined_flag"
        size: 24
        color: button.flagged ? AppThemes.systemOrange : AppThemes.systemGrey
        opacity: button.down ? 0.5 : 1
    }
    background: null
}
