import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// One stored attempt in full: the result summary, then each answer with its
// mark and, where it was wrong, the correct answer, and a button that reads
// the card aloud. Pushed over the list.
Page {
    id: page
    objectName: "examAttemptDetailScreen"
    property attemptModel attempt

    background: Rectangle { color: AppThemes.pageBackground }

    ExamAttemptDetailScreenState {
        id: detailState
        attempt: page.attempt
    }
    // Each card's speaker button reads its answer (R while it has the keyboard).
    ReadAloud {
        id: cardReader
        active: page.StackView.status === StackView.Active
    }

    header: NavigationBar {
        // The record's title as it is, also when empty.
        title: detailState.attempt.examTitle
        showBack: true
        backText: ""
        onBackClicked: detailState.goBack()
        Accessible.name: title !== "" ? title : qsTr("Attempt details")
    }

    // A label over its value, both centred: one item of the summary row.
    component SummaryItem: ColumnLayout {
        id: summaryItem
        property string label
        property string value
        property color valueColor
        spacing: 4
        Accessible.role: Accessible.Grouping
        Accessible.name: summaryItem.label + ": " + summaryItem.value
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: summaryItem.label
            color: AppThemes.systemGrey
            font.pixelSize: AppThemes.fontSize(13)
        }
        Label {
            objectName: "summaryValue"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: summaryItem.value
            color: summaryItem.valueColor
            font.pixelSize: AppThemes.fontSize(18)
            font.bold: true
        }
    }

    ListView {
        id: answers
        objectName: "attemptAnswers"
        anchors.fill: parent
        model: detailState.attempt.studentAnswers
        clip: true
        spacing: 14
        topMargin: 16
        bottomMargin: 24
        leftMargin: 20
        rightMargin: 20
        cacheBuffer: 600
        // Draggable, with the rubber band, also when the content is short.
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragAndOvershootBounds
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Answers")

        header: Item {
            id: headerBox
            width: Math.min(ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin, AppThemes.readableWidth)
            x: (ListView.view.width - width) / 2 - ListView.view.leftMargin
            implicitHeight: panel.implicitHeight + 18

            Rectangle {
                id: panel
                objectName: "attemptSummary"
                width: parent.width
                implicitHeight: summaryColumn.implicitHeight + 40
                radius: 14
                color: "#F0F0F5"
                Accessible.role: Accessible.Grouping
                Accessible.name: qsTr("Summary")

                ColumnLayout {
                    id: summaryColumn
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 18
                    // A Text, not a Label: a Label keeps the role of plain text.
                    Text {
                        id: summaryTitle
                        objectName: "summaryTitle"
                        Layout.fillWidth: true
                        text: detailState.attempt.examTitle
                        color: AppThemes.text
                        font.pixelSize: AppThemes.fontSize(22)
                        font.bold: true
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.Heading
                        Accessible.name: summaryTitle.text
                    }
                    // One row, or one item under the other when larger
                    // text leaves no room for three side by side.
                    GridLayout {
                        id: summaryRow
                        Layout.fillWidth: true
                        columnSpacing: 8
                        rowSpacing: 14
                        columns: 3 * Math.max(scoreItem.implicitWidth, percentageItem.implicitWidth, durationItem.implicitWidth)
                                 + 2 * columnSpacing <= summaryColumn.width ? 3 : 1
                        SummaryItem {
                            id: scoreItem
                            objectName: "summary:Score"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            label: qsTr("Score")
                            value: detailState.scoreText
                            valueColor: AppThemes.systemBlue
                        }
                        SummaryItem {
                            id: percentageItem
                            objectName: "summary:Percentage"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            label: qsTr("Percentage")
                            value: detailState.percentageText
                            // Follows the verdict, not the number.
                            valueColor: detailState.attempt.passed ? AppThemes.systemGreen : AppThemes.systemRed
                        }
                        SummaryItem {
                            id: durationItem
                            objectName: "summary:Duration"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            label: qsTr("Duration")
                            value: detailState.durationText
                            valueColor: AppThemes.systemGrey
                        }
                    }
                }
            }
        }

        delegate: Card {
            id: answerCard
            required property studentAnswer modelData
            required property int index
            readonly property bool correct: answerCard.modelData.isCorrect
            readonly property color tone: answerCard.correct ? AppThemes.systemGreen : AppThemes.systemRed

            objectName: "answerCard:" + answerCard.index
            width: Math.min(ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin, AppThemes.readableWidth)
            x: (ListView.view.width - width) / 2 - ListView.view.leftMargin
            // The tone at 10 % over the page, opaque, so that the shadow
            // stays under the card.
            color: Qt.tint(AppThemes.pageBackground, Qt.rgba(answerCard.tone.r, answerCard.tone.g, answerCard.tone.b, 0.1))
            name: (answerCard.correct ? qsTr("Question %1, correct") : qsTr("Question %1, wrong")).arg(answerCard.index + 1)
            position: answerCard.index

            ColumnLayout {
                width: parent.width
                spacing: 10
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Label {
                        objectName: "answerNumber"
                        Layout.fillWidth: true
                        text: qsTr("Question %1").arg(answerCard.index + 1)
                        color: AppThemes.text
                        font.pixelSize: AppThemes.fontSize(16)
                        font.weight: Font.DemiBold
                    }
                    ReadAloudButton {
                        objectName: "readAnswerButton:" + answerCard.index
                        reader: cardReader
                        key: "answer:" + answerCard.index
                        utterance: cardReader.answerText(answerCard.modelData, answerCard.index + 1)
                        name: qsTr("Read question %1 aloud").arg(answerCard.index + 1)
                        focusPolicy: Qt.TabFocus
                        // Tab reaches it: the list brings its card into sight.
                        onActiveFocusChanged: if (activeFocus) answerCard.ListView.view.positionViewAtIndex(answerCard.index, ListView.Contain)
                    }
                    ResultMark {
                        objectName: "answerMark"
                        good: answerCard.correct
                        description: answerCard.correct ? qsTr("Correct") : qsTr("Wrong")
                    }
                }
                Label {
                    objectName: "answerQuestion"
                    Layout.fillWidth: true
                    text: answerCard.modelData.questionText
                    color: "black"
                    font.pixelSize: AppThemes.fontSize(15)
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    objectName: "yourAnswerBox"
                    Layout.fillWidth: true
                    implicitHeight: yourAnswer.implicitHeight + 20
                    radius: 8
                    color: "white"
                    border.width: 1
                    border.color: answerCard.tone
                    Label {
                        id: yourAnswer
                        objectName: "yourAnswer"
                        x: 12
                        y: 10
                        width: parent.width - 24
                        text: qsTr("Your answer: %1").arg(answerCard.modelData.selectedAnswerText)
                        color: answerCard.tone
                        font.pixelSize: AppThemes.fontSize(15)
                        wrapMode: Text.Wrap
                    }
                }
                Rectangle {
                    objectName: "correctAnswerBox"
                    visible: !answerCard.correct
                    Layout.fillWidth: true
                    implicitHeight: correctAnswer.implicitHeight + 20
                    radius: 8
                    color: "#F0F0F5"
                    Label {
                        id: correctAnswer
                        objectName: "correctAnswer"
                        x: 12
                        y: 10
                        width: parent.width - 24
                        text: qsTr("Correct answer: %1").arg(answerCard.modelData.correctAnswerText)
                        // Only a wrong answer has this box, for the ear too.
                        Accessible.ignored: !correctAnswer.visible
                        color: AppThemes.systemGrey
                        font.pixelSize: AppThemes.fontSize(15)
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
