import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// A practice session over the questions due today: pick an option and
// "Check", then "Next"; where the options are not known, a flip card ("Show
// answer", then "I knew it" / "I didn't"). On the desktop the number keys
// pick, Return checks and goes on, S shows a flip card's answer, R reads the
// card aloud (PracticeReadAloud) and Escape leaves; every answer is kept on
// this device as it is given.
Page {
    id: page
    objectName: "practiceScreen"

    background: Rectangle { color: AppThemes.pageBackground }

    PracticeScreenState {
        id: practice
    }
    AfterFirstFrame {
        item: page
        onTriggered: practice.initState()
    }
    StackView.onActivated: page.forceActiveFocus()
    Keys.onPressed: (event) => {
        if (practiceReader.handleKey(event) || practice.key(event.key))
            event.accepted = true
    }

    PracticeReadAloud {
        id: practiceReader
        screenState: practice
        page: page
        button: readAloudButton
    }

    readonly property bool choosing: practice.phase === PracticeScreenState.Choosing
    readonly property bool checked: practice.phase === PracticeScreenState.Checked
    readonly property bool flip: practice.phase === PracticeScreenState.Recalling
                                 || practice.phase === PracticeScreenState.Revealed
    readonly property bool revealed: practice.phase === PracticeScreenState.Revealed
    readonly property bool onCard: page.choosing || page.checked || page.flip

    header: NavigationBar {
        title: qsTr("Practise your mistakes")
        showBack: true
        backText: ""
        // Escape is the page's own key (the answered cards are kept).
        escapeGoesBack: false
        onBackClicked: practice.leave()
    }

    ActivityIndicator {
        anchors.centerIn: parent
        running: practice.phase === PracticeScreenState.Loading
        color: AppThemes.systemGrey
        size: 32
    }

    Flickable {
        id: scroller
        objectName: "practiceScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        visible: practice.phase !== PracticeScreenState.Loading
        ScrollIndicator.vertical: ScrollIndicator {}

        readonly property int shownPosition: practice.position
        onShownPositionChanged: contentY = 0

        ReadableColumn {
            id: column
            y: 16
            margin: 20
            spacing: 14

            // Said once, on this device's first practice page.
            Rectangle {
                objectName: "practiceDeviceNote"
                visible: practice.showDeviceNote
                Layout.fillWidth: true
                implicitHeight: noteRow.implicitHeight + 20
                radius: 10
                color: "#E8F1FB"
                Accessible.role: Accessible.StaticText
                Accessible.name: noteText.text
                RowLayout {
                    id: noteRow
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8
                    Icon {
                        name: "smartphone"
                        size: 20
                        color: AppThemes.primary
                    }
                    Label {
                        id: noteText
                        Layout.fillWidth: true
                        text: qsTr("Practice stays on this device")
                        color: AppThemes.text
                        font.pixelSize: AppThemes.fontSize(14)
                        wrapMode: Text.WordWrap
                        Accessible.ignored: true
                    }
                }
            }

            RowLayout {
                visible: page.onCard
                Layout.fillWidth: true
                spacing: 8
                Label {
                    objectName: "practiceProgress"
                    Layout.fillWidth: true
                    text: practice.progressText + " · " + practice.examTitle
                    color: AppThemes.grey
                    font.pixelSize: AppThemes.fontSize(14)
                    // A long exam title wraps (larger text) rather than losing its end.
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ReadAloudButton {
                    id: readAloudButton
                    objectName: "readAloudButton"
                    reader: practiceReader.reader
                    key: practiceReader.key
                    utterance: practiceReader.utterance
                }
            }

            Card {
                objectName: "practiceCard"
                visible: page.onCard
                Layout.fillWidth: true
                implicitHeight: cardColumn.implicitHeight + 2 * padding
                name: practice.questionText

                ColumnLayout {
                    id: cardColumn
                    width: parent.width
                    spacing: 12

                    Label {
                        objectName: "practiceQuestion"
                        Layout.fillWidth: true
                        text: practice.questionText
                        color: AppThemes.text
                        font.pixelSize: AppThemes.fontSize(18)
                        font.bold: true
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    // Only a picture the cache holds: practice works offline.
                    Image {
                        id: picture
                        objectName: "practicePicture"
                        visible: practice.hasImage && status === Image.Ready
                        Layout.fillWidth: true
                        Layout.preferredHeight: status === Image.Ready
                                                ? width * implicitHeight / Math.max(1, implicitWidth) : 0
                        source: practice.imageSource
                        asynchronous: true
                        fillMode: Image.PreserveAspectFit
                        Accessible.role: Accessible.Graphic
                        Accessible.name: qsTr("Question picture")
                    }

                    // The options, in the exam's order.
                    Repeater {
                        model: page.choosing || page.checked ? practice.options : []
                        delegate: Item {
                            id: option
                            required property string modelData
                            required property int index
                            readonly property bool isCorrect: option.index === practice.correctPosition
                            readonly property bool isPicked: option.index === practice.picked
                            objectName: "practiceOption:" + option.index
                            Layout.fillWidth: true
                            implicitHeight: choice.implicitHeight + (page.checked ? 4 : 0)

                            Rectangle {
                                anchors.fill: parent
                                radius: 8
                                visible: page.checked && (option.isCorrect || option.isPicked)
                                color: option.isCorrect ? "#E3F6E8" : "#FDE7E6"
                            }
                            CupertinoRadioChoice {
                                id: choice
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                label: (option.index + 1) + ". " + option.modelData
                                value: option.index
                                groupValue: practice.picked
                                enabled: page.choosing
                                onChanged: (picked) => practice.pick(picked)
                            }
                        }
                    }

                    // Right or wrong, and the correct answer.
                    RowLayout {
                        objectName: "practiceVerdict"
                        visible: page.checked
                        Layout.fillWidth: true
                        spacing: 8
                        Accessible.role: Accessible.StaticText
                        Accessible.name: verdictText.text + ". " + answerLine.text
                        ResultMark {
                            good: practice.lastRight
                            size: 24
                            description: ""
                        }
                        Label {
                            id: verdictText
                            text: practice.lastRight ? qsTr("Right") : qsTr("Wrong")
                            color: practice.lastRight ? AppThemes.systemGreen : AppThemes.systemRed
                            font.pixelSize: AppThemes.fontSize(17)
                            font.weight: Font.DemiBold
                            Accessible.ignored: true
                        }
                    }
                    Label {
                        id: answerLine
                        objectName: "practiceCorrectAnswer"
                        visible: page.checked || page.revealed
                        Layout.fillWidth: true
                        text: qsTr("Correct answer: %1").arg(practice.correctAnswerText)
                        color: AppThemes.text
                        font.pixelSize: AppThemes.fontSize(15)
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: page.checked
                    }
                    Label {
                        visible: page.flip && !page.revealed
                        Layout.fillWidth: true
                        text: qsTr("Think of the answer, then show it.")
                        color: AppThemes.grey
                        font.pixelSize: AppThemes.fontSize(14)
                        wrapMode: Text.WordWrap
                    }
                }
            }

            // The card's buttons.
            FilledButton {
                objectName: "practiceCheck"
                visible: page.choosing
                Layout.fillWidth: true
                text: qsTr("Check")
                enabled: practice.picked >= 0
                focusPolicy: Qt.TabFocus
                onClicked: practice.check()
            }
            FilledButton {
                objectName: "practiceNext"
                visible: page.checked
                Layout.fillWidth: true
                text: practice.position + 1 < practice.cardCount ? qsTr("Next") : qsTr("Finish")
                focusPolicy: Qt.TabFocus
                onClicked: practice.next()
            }
            FilledButton {
                objectName: "practiceShowAnswer"
                visible: practice.phase === PracticeScreenState.Recalling
                Layout.fillWidth: true
                text: qsTr("Show answer")
                focusPolicy: Qt.TabFocus
                onClicked: practice.showAnswer()
            }
            RowLayout {
                visible: page.revealed
                Layout.fillWidth: true
                spacing: 12
                FilledButton {
                    objectName: "practiceKnewIt"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: qsTr("I knew it")
                    color: AppThemes.systemGreen
                    focusPolicy: Qt.TabFocus
                    onClicked: practice.grade(true)
                }
                FilledButton {
                    objectName: "practiceDidNot"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: qsTr("I didn't")
                    color: AppThemes.systemRed
                    focusPolicy: Qt.TabFocus
                    onClicked: practice.grade(false)
                }
            }
            Label {
                visible: page.onCard
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: page.flip ? qsTr("S shows the answer · 1 I knew it · 2 I didn't · Esc leaves")
                                : qsTr("Number keys pick · Return checks and goes on · Esc leaves")
                color: "#9E9E9E"
                font.pixelSize: AppThemes.fontSize(12)
                wrapMode: Text.WordWrap
                Accessible.ignored: true
            }
            Label {
                visible: page.onCard && readAloudButton.visible
                Layout.fillWidth: true
                Layout.topMargin: -12
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("R reads aloud · Shift+R reads slower")
                color: "#9E9E9E"
                font.pixelSize: AppThemes.fontSize(12)
                wrapMode: Text.WordWrap
                Accessible.ignored: true
            }

            // The end of the session, or nothing to do.
            ColumnLayout {
                objectName: "practiceEnd"
                visible: practice.phase === PracticeScreenState.Finished
                         || practice.phase === PracticeScreenState.NothingDue
                Layout.fillWidth: true
                Layout.topMargin: 40
                spacing: 12
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    name: practice.phase === PracticeScreenState.Finished ? "emoji_events" : "event_available"
                    size: 64
                    color: AppThemes.primary
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: practice.phase === PracticeScreenState.Finished ? qsTr("Session complete") : qsTr("Nothing due today")
                    color: AppThemes.text
                    font.pixelSize: AppThemes.fontSize(20)
                    font.weight: Font.DemiBold
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Label {
                    objectName: "practiceEndLine"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    visible: text !== ""
                    text: practice.endLine
                    color: AppThemes.grey
                    font.pixelSize: AppThemes.fontSize(16)
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                FilledButton {
                    objectName: "practiceDone"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    text: qsTr("Done")
                    onClicked: practice.leave()
                }
            }
        }
    }
}
