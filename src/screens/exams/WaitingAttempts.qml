import QtQuick
import QtQuick.Controls
import Qorvan

// The attempts that wait to be sent, one card each at the readable width,
// oldest first; nothing at all when none waits.
Column {
    id: waitingList
    required property ExamAttemptsScreenState screen
    spacing: 14

    // The attempts file was found damaged and moved aside: said, with the file.
    Label {
        objectName: "waitingDamagedNote"
        visible: text !== ""
        width: Math.min(waitingList.width, AppThemes.readableWidth)
        x: (waitingList.width - width) / 2
        text: waitingList.screen.damagedNote
        color: AppThemes.systemRed
        font.pixelSize: AppThemes.fontSize(14)
        wrapMode: Text.WrapAnywhere
    }

    Repeater {
        model: waitingList.screen.waiting
        delegate: WaitingAttemptCard {
            width: Math.min(waitingList.width, AppThemes.readableWidth)
            x: (waitingList.width - width) / 2
            onSendClicked: waitingList.screen.sendWaiting(index)
            onRemoveClicked: waitingList.screen.removeWaiting(index)
        }
    }
}
