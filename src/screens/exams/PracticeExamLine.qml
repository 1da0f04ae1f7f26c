import QtQuick
import QtQuick.Layouts
import Qorvan

// At the bottom of an exam's detail: "3 questions from this exam to
// practise", which opens the practice page for those questions. Not shown
// when none of the exam's questions is due.
Item {
    id: holder
    required property string examTitle
    // (dueCount ties the binding to the deck's changes.)
    readonly property string line: PracticeProvider.shown && PracticeProvider.dueCount > 0
                                   ? PracticeProvider.examLine(holder.examTitle) : ""

    visible: line !== ""
    implicitWidth: card.implicitWidth
    implicitHeight: visible ? card.implicitHeight : 0

    PracticeOpener {
        id: opener
    }

    Card {
        id: card
        objectName: "practiceExamLine"
        anchors.fill: parent
        implicitHeight: row.implicitHeight + 2 * padding
        implicitWidth: row.implicitWidth + 2 * padding
        padding: 12
        tappable: true
        name: holder.line
        onClicked: opener.open(holder.examTitle)

        RowLayout {
            id: row
            width: parent.width
            spacing: 8
            Icon {
                name: "school"
                size: 20
                color: AppThemes.primary
            }
            Text {
                Layout.fillWidth: true
                text: holder.line
                color: AppThemes.primary
                font.pixelSize: AppThemes.fontSize(15)
                wrapMode: Text.WordWrap
            }
            Icon {
                name: "chevron_right"
                size: 20
                color: AppThemes.systemGrey
            }
        }
    }
}
