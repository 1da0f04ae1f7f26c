import QtQuick
import QtQuick.Layouts
import Qorvan

// "Practise your mistakes" under the progress chart on My Attempts: how many
// questions are due and learned, or when the next is due; a tap opens the
// practice page. Not shown without a deck (no history, or no question in it).
Item {
    id: holder
    // The room it lies in; the card keeps the readable width, centred.
    property real areaWidth: width
    // The list whose header holds it, scrolled to the card when it takes the
    // keyboard (a list brings only its rows into view).
    // (var: qmlcachegen 6.4 crashes on the function below with a typed list.)
    property var listView: null
    readonly property bool shown: PracticeProvider.shown

    implicitHeight: shown ? card.height + 14 : 0
    visible: shown

    PracticeOpener {
        id: opener
    }

    function showInList() {
        const view = holder.listView
        if (!view || !card.activeFocus)
            return
        const top = card.mapToItem(view.contentItem, 0, 0).y
        if (top < view.contentY)
            view.contentY = top - 8
        else if (top + card.height > view.contentY + view.height)
            view.contentY = top + card.height - view.height + 8
    }

    Card {
        id: card
        objectName: "practiceSummaryCard"
        width: Math.min(holder.areaWidth, AppThemes.readableWidth)
        x: (holder.areaWidth - width) / 2
        height: row.implicitHeight + 2 * padding
        tappable: true
        name: title.text + ". " + line.text
        onClicked: opener.open()
        onActiveFocusChanged: holder.showInList()

        RowLayout {
            id: row
            width: parent.width
            spacing: 12
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 10
                color: "#E8F1FB"
                Icon {
                    anchors.centerIn: parent
                    name: "school"
                    size: 24
                    color: AppThemes.primary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    id: title
                    objectName: "practiceCardTitle"
                    Layout.fillWidth: true
                    text: qsTr("Practise your mistakes")
                    color: AppThemes.text
                    font.pixelSize: AppThemes.fontSize(17)
                    font.weight: Font.DemiBold
                    wrapMode: Text.WordWrap
                }
                Text {
                    id: line
                    objectName: "practiceCardLine"
                    Layout.fillWidth: true
                    text: PracticeProvider.summaryLine
                    color: AppThemes.grey
                    font.pixelSize: AppThemes.fontSize(14)
                    wrapMode: Text.WordWrap
                }
            }
            Icon {
                name: "chevron_right"
                size: 24
                color: AppThemes.systemGrey
            }
        }
    }
}
