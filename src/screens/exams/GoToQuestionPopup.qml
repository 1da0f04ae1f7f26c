import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// "Go to question" (Ctrl+G in the timed exam): a question number, then Enter;
// Escape or a tap outside closes it. A number that is no question is not
// taken (the field's validator), and the field stays.
Popup {
    id: popup
    objectName: "goToDialog"
    required property TakeExamScreenState screenState
    readonly property int questionCount: popup.screenState.questionCount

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
    DialogRequests {
        popup: popup
        screenState: popup.screenState
    }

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
        Accessible.name: qsTr("Go to question")
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Go to question")
            color: "black"
            font.pixelSize: AppThemes.fontSize(17)
            font.weight: Font.DemiBold
        }
        AppTextField {
            id: field
            objectName: "goToField"
            Layout.fillWidth: true
            minimumHeight: 44
            textMargin: 2
            horizontalAlignment: TextInput.AlignHCenter
            placeholderText: qsTr("Question number")
            inputMethodHints: Qt.ImhDigitsOnly
            maximumLength: String(popup.questionCount).length
            validator: IntValidator {
                bottom: 1
                top: Math.max(1, popup.questionCount)
            }
            onAccepted: popup.screenState.goToQuestionNumber(parseInt(field.text, 10))
        }
        Label {
            objectName: "goToRange"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("1 to %1").arg(popup.questionCount)
            color: AppThemes.systemGrey
            font.pixelSize: AppThemes.fontSize(13)
        }
    }
}
