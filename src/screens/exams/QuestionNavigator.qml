import QtQuick
import QtQuick.Controls
import Qorvan

// The timed exam's question chips under its header, one per question,
// scrolling sideways when they do not fit: blue for the one on screen, tinted
// once answered, an orange flag on those flagged for review. A tap puts that
// question on screen (the state refuses while a dialog is open or a
// submission runs).
Rectangle {
    id: strip
    required property TakeExamScreenState screenState
    // "Review" at the row's end: the list of questions (ReviewSheet).
    signal reviewRequested()

    color: "white"
    implicitHeight: discSize + 18

    // The chips' size: room for a two-digit number, growing with the text.
    readonly property real discSize: Math.max(34, Math.ceil(widestNumber.implicitWidth) + 12)
    Label {
        id: widestNumber
        visible: false
        text: "88"
        font.pixelSize: AppThemes.fontSize(14)
        font.weight: Font.Bold
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: AppThemes.separator
    }

    ListView {
        id: chips
        objectName: "questionChips"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: reviewButton.left
        anchors.leftMargin: AppThemes.sideMargin(parent.width, 12)
        anchors.rightMargin: 8
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: strip.screenState.navigator
        ScrollIndicator.horizontal: ScrollIndicator {}
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Questions")

        // The chip on screen stays in view.
        readonly property int shownIndex: strip.screenState.currentIndex
        onShownIndexChanged: chips.positionViewAtIndex(chips.shownIndex, ListView.Contain)

        delegate: Item {
            id: chip
            required property int index
            required property int number
            required property bool answered
            required property bool flagged
            required property bool current
            required property string spokenText

            objectName: "questionChip:" + chip.index
            width: strip.discSize + 4
            height: ListView.view.height

            Accessible.role: Accessible.Button
            Accessible.name: chip.spokenText
            Accessible.description: qsTr("%1 of %2").arg(chip.index + 1).arg(chip.ListView.view.count)
            Accessible.onPressAction: strip.screenState.goToQuestion(chip.index)

            Rectangle {
                id: disc
                anchors.centerIn: parent
                width: strip.discSize
                height: strip.discSize
                radius: strip.discSize / 2
                color: chip.current ? AppThemes.primary : chip.answered ? "#DDEDFB" : "white"
                border.width: chip.current || chip.answered ? 0 : 1
                border.color: AppThemes.separator
                opacity: tap.pressed ? 0.6 : 1
                Label {
                    anchors.centerIn: parent
                    text: chip.number
                    color: chip.current ? "white" : chip.answered ? AppThemes.primary : AppThemes.text
                    font.pixelSize: AppThemes.fontSize(14)
                    font.weight: chip.current ? Font.Bold : Font.DemiBold
                    Accessible.ignored: true
                }
            }
            // Flagged for review: a small orange flag on the chip's shoulder.
            Rectangle {
                objectName: "chipFlag"
                visible: chip.flagged
                x: disc.x + disc.width - width + 3
                y: disc.y - 3
                width: 16
                height: 16
                radius: 8
                color: AppThemes.systemOrange
                border.width: 1.5
                border.color: "white"
                Icon {
                    anchors.centerIn: parent
                    name: "flag"
                    size: 10
                    color: "white"
                }
            }
            MouseArea {
                id: tap
                anchors.fill: parent
                onClicked: strip.screenState.goToQuestion(chip.index)
            }
        }
    }

    PlainButton {
        id: reviewButton
        objectName: "reviewButton"
        anchors.right: parent.right
        anchors.rightMargin: AppThemes.sideMargin(parent.width, 12)
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Review")
        fontSize: 15
        bold: true
        focusPolicy: Qt.TabFocus
        onClicked: strip.reviewRequested()
    }
}
