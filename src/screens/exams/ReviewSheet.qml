import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// The timed exam's review sheet: every question with its state, filtered All
// / Flagged / Unanswered; a tap puts that question on screen and closes the
// sheet. It slides up from the bottom over the exam, whose countdown runs on;
// Escape or a tap outside closes it, and so does a submission.
Popup {
    id: sheet
    objectName: "reviewSheet"
    required property TakeExamScreenState screenState
    readonly property alias sheetState: reviewState

    ReviewSheetState {
        id: reviewState
        exam: sheet.screenState
        onOpenChanged: reviewState.isOpen ? sheet.open() : sheet.close()
    }
    function openSheet() {
        return reviewState.open()
    }
    onClosed: reviewState.close()

    parent: Overlay.overlay
    font.pixelSize: AppThemes.fontSize(15)
    x: (parent.width - width) / 2
    y: parent.height - height
    width: Math.min(parent.width, AppThemes.readableWidth + 80)
    height: Math.min(parent.height * 0.75, 560)
    modal: true
    dim: true
    focus: true
    // A tap outside counts only once the sheet is up: while it slides up it
    // is still below the window, and the second press of a double click on
    // "Review" would land on the dimmed exam and close it at once.
    closePolicy: sheet.opened ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape
    padding: 0

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }
    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent.height; to: sheet.parent.height - sheet.height; duration: 200; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: sheet.parent.height; duration: 150 }
    }
    background: Rectangle {
        color: "#F9F9F9"
        radius: 14
        // Square corners at the bottom edge.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 14
            color: parent.color
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Review questions")

        // The grabber and the title with "Done".
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            implicitWidth: 36
            implicitHeight: 5
            radius: 2.5
            color: "#C7C7CC"
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 6
            Label {
                Layout.fillWidth: true
                text: qsTr("Review questions")
                color: AppThemes.text
                font.pixelSize: AppThemes.fontSize(17)
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            PlainButton {
                objectName: "reviewSheetDone"
                text: qsTr("Done")
                bold: true
                onClicked: reviewState.close()
            }
        }

        // All / Flagged / Unanswered.
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 4
            Layout.bottomMargin: 10
            implicitHeight: 34
            radius: 9
            color: "#E5E5EA"
            RowLayout {
                anchors.fill: parent
                anchors.margins: 2
                spacing: 2
                Repeater {
                    model: [
                        { value: ReviewSheetModel.All, label: qsTr("All"), count: sheet.screenState.questionCount },
                        { value: ReviewSheetModel.Flagged, label: qsTr("Flagged"), count: reviewState.flaggedCount },
                        { value: ReviewSheetModel.Unanswered, label: qsTr("Unanswered"), count: reviewState.unansweredCount }
                    ]
                    delegate: Rectangle {
                        id: segment
                        required property var modelData
                        readonly property bool selected: reviewState.filter === segment.modelData.value
                        objectName: "reviewFilter:" + segment.modelData.value
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        radius: 7
                        color: segment.selected ? "white" : "transparent"
                        border.width: segment.activeFocus ? 2 : 0
                        border.color: AppThemes.primary
                        activeFocusOnTab: true
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: segment.modelData.label + ", " + segment.modelData.count
                        Accessible.checkable: true
                        Accessible.checked: segment.selected
                        Accessible.onPressAction: reviewState.filter = segment.modelData.value
                        Keys.onSpacePressed: reviewState.filter = segment.modelData.value
                        Keys.onReturnPressed: reviewState.filter = segment.modelData.value
                        Label {
                            anchors.centerIn: parent
                            text: segment.modelData.label + " (" + segment.modelData.count + ")"
                            color: AppThemes.text
                            font.pixelSize: AppThemes.fontSize(13)
                            font.weight: segment.selected ? Font.DemiBold : Font.Normal
                            Accessible.ignored: true
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: reviewState.filter = segment.modelData.value
                        }
                    }
                }
            }
        }

        ListView {
            id: rows
            objectName: "reviewList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: reviewState.questions
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Questions")

            delegate: Rectangle {
                id: row
                required property int index
                required property int number
                required property bool answered
                required property bool flagged
                required property bool current
                required property string questionText
                required property string spokenText
                objectName: "reviewRow:" + row.index
                width: ListView.view.width
                implicitHeight: rowLayout.implicitHeight + 20
                color: tap.pressed ? "#E5E5EA" : row.current ? "#EAF3FC" : "white"
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: row.spokenText + ". " + row.questionText
                // Its place among the rows the filter shows.
                Accessible.description: qsTr("%1 of %2").arg(row.index + 1).arg(row.ListView.view.count)
                Accessible.onPressAction: reviewState.jump(row.index)
                Keys.onReturnPressed: reviewState.jump(row.index)
                Keys.onSpacePressed: reviewState.jump(row.index)
                border.width: row.activeFocus ? 2 : 0
                border.color: AppThemes.primary

                Rectangle {
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: parent.right
                    height: 1
                    color: AppThemes.separator
                }
                RowLayout {
                    id: rowLayout
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12
                    Rectangle {
                        implicitWidth: 30
                        implicitHeight: 30
                        radius: 15
                        color: row.answered ? "#DDEDFB" : "white"
                        border.width: row.answered ? 0 : 1
                        border.color: AppThemes.separator
                        Label {
                            anchors.centerIn: parent
                            text: row.number
                            color: row.answered ? AppThemes.primary : AppThemes.text
                            font.pixelSize: AppThemes.fontSize(13)
                            font.weight: Font.DemiBold
                            Accessible.ignored: true
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: row.questionText
                            color: AppThemes.text
                            font.pixelSize: AppThemes.fontSize(15)
                            elide: Text.ElideRight
                            maximumLineCount: 2
                            wrapMode: Text.WordWrap
                            Accessible.ignored: true
                        }
                        Label {
                            text: row.answered ? qsTr("Answered") : qsTr("Not answered")
                            color: row.answered ? AppThemes.grey : AppThemes.systemOrange
                            font.pixelSize: AppThemes.fontSize(13)
                            Accessible.ignored: true
                        }
                    }
                    Icon {
                        visible: row.flagged
                        name: "flag"
                        size: 20
                        color: AppThemes.systemOrange
                    }
                }
                MouseArea {
                    id: tap
                    anchors.fill: parent
                    onClicked: reviewState.jump(row.index)
                }
            }
        }
        Label {
            objectName: "reviewEmpty"
            visible: rows.count === 0
            Layout.fillWidth: true
            Layout.bottomMargin: 40
            horizontalAlignment: Text.AlignHCenter
            text: reviewState.emptyText
            color: AppThemes.grey
            font.pixelSize: AppThemes.fontSize(15)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
