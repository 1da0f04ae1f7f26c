import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// A finished attempt that the backend does not have yet: the exam's title,
// where it stands ("Waiting to be sent", "May have been sent. Check My
// Attempts", "Could not be sent: …"), its answer count and when it was
// finished; no score. The card itself opens nothing: its buttons act on it.
Card {
    id: card
    required property int index
    required property string title
    required property string statusLine
    required property string detailLine
    required property string tone
    required property string sendText
    required property string spokenText
    required property bool removable
    signal sendClicked()
    signal removeClicked()

    objectName: "waitingCard:" + card.index
    name: card.spokenText
    // A thin tinted edge tells it from the attempts the backend has scored.
    color: "#FFFDF7"

    readonly property color toneColor: card.tone === "refused" ? AppThemes.systemRed
                                     : card.tone === "sending" ? AppThemes.grey
                                     : AppThemes.systemOrange

    ColumnLayout {
        width: parent.width
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Label {
                objectName: "waitingTitle"
                Layout.fillWidth: true
                text: card.title
                wrapMode: Text.WordWrap
                color: AppThemes.text
                font.pixelSize: AppThemes.fontSize(17)
                font.weight: Font.DemiBold
            }
            Icon {
                objectName: "waitingMark"
                name: card.tone === "refused" ? "error_outline"
                    : card.tone === "doubt" ? "help_outline"
                    : card.tone === "sending" ? "cloud_upload"
                    : "schedule"
                color: card.toneColor
                size: 24
            }
        }
        Label {
            objectName: "waitingStatus"
            Layout.fillWidth: true
            text: card.statusLine
            color: card.toneColor
            font.pixelSize: AppThemes.fontSize(15)
            font.weight: Font.Medium
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "waitingDetail"
            Layout.fillWidth: true
            text: card.detailLine
            color: "#9E9E9E"
            font.pixelSize: AppThemes.fontSize(13)
            wrapMode: Text.WordWrap
        }
        // Both buttons on one line, or one under the other with larger text.
        GridLayout {
            id: actions
            Layout.fillWidth: true
            Layout.topMargin: 2
            columnSpacing: 8
            rowSpacing: 0
            columns: sendButton.implicitWidth + removeButton.implicitWidth + 2 * columnSpacing <= actions.width ? 3 : 1
            PlainButton {
                id: sendButton
                objectName: "waitingSend"
                visible: card.sendText !== ""
                text: card.sendText
                fontSize: 15
                bold: true
                Accessible.description: card.title
                onClicked: card.sendClicked()
            }
            Item {
                visible: actions.columns > 1
                Layout.fillWidth: true
            }
            PlainButton {
                id: removeButton
                objectName: "waitingRemove"
                // Not while it is being sent or an open exam page holds it.
                visible: card.removable
                text: qsTr("Remove")
                color: AppThemes.systemRed
                fontSize: 15
                Accessible.description: card.title
                onClicked: card.removeClicked()
            }
        }
    }
}
