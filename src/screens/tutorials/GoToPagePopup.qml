import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// "Go to page" (Ctrl+G on a tutorial's document): a page number, then Enter;
// Escape or a tap outside closes it. A number that is no page is not taken
// (the field's validator), and the field stays.
Popup {
    id: popup
    objectName: "goToPageDialog"
    required property PdfViewerController controller
    readonly property int pageCount: popup.controller.pageCount

    parent: Overlay.overlay
    // A popup takes its font from the window, which has none to give.
    font.pixelSize: AppThemes.fontSize(15)
    anchors.centerIn: parent
    width: 260
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
    background: Rectangle {
        radius: 14
        color: "#F9F9F9"
    }

    onOpened: {
        field.text = ""
        field.forceActiveFocus()
    }

    contentItem: ColumnLayout {
        spacing: 10
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Go to page")
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Go to page")
            color: "black"
            font.pixelSize: AppThemes.fontSize(17)
            font.weight: Font.DemiBold
        }
        AppTextField {
            id: field
            objectName: "goToPageField"
            Layout.fillWidth: true
            minimumHeight: 44
            textMargin: 0
            horizontalAlignment: TextInput.AlignHCenter
            placeholderText: qsTr("Page number")
            inputMethodHints: Qt.ImhDigitsOnly
            maximumLength: String(popup.pageCount).length
            validator: IntValidator {
                bottom: 1
                top: Math.max(1, popup.pageCount)
            }
            onAccepted: if (popup.controller.goToPage(parseInt(field.text, 10))) popup.close()
        }
        Label {
            objectName: "goToPageRange"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("1 to %1").arg(popup.pageCount)
            color: AppThemes.systemGrey
            font.pixelSize: AppThemes.fontSize(13)
        }
    }
}
