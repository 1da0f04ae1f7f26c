import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// One timed exam: the countdown and the question number, the question on
// screen with its picture and its answer options, and "Previous" with "Next"
// (or "Submit" on the last question). Under the header, one chip per question
// to jump to it, and a flag to mark the one on screen for review. On the
// desktop the number keys pick an answer, Left and Right move between
// questions, Enter presses the right-hand button, F flags, Ctrl+G asks for
// a question number and R reads the question aloud (ExamReadAloud), except
// while a dialog is open.
Page {
    id: page
    objectName: "takeExamScreen"
    property var exam
    // Where an unfinished exam was left (from the detail page's "Resume").
    property var resume

    background: Rectangle { color: AppThemes.pageBackground }

    TakeExamScreenState {
        id: examState
    }
    Component.onCompleted: examState.start(page.exam, page.resume)
    StackView.onActivated: page.forceActiveFocus()

    // The keyboard comes back to the questions when a dialog has closed, but
    // never to a page on its way out (the result's "OK" leaves at once).
    function takeKeyboard() {
        if (page.StackView.status === StackView.Active && !examState.dialogOpen)
            page.forceActiveFocus()
    }
    // On the next turn of the event loop, once the closing dialog has let go.
    Timer {
        id: keyboardBack
        interval: 0
        onTriggered: page.takeKeyboard()
    }
    Connections {
        target: examState
        function onOpenDialogsChanged() {
            if (!examState.dialogOpen)
                keyboardBack.restart()
        }
    }

    Keys.onPressed: (event) => {
        if (examState.shortcut(event.key, event.modifiers) || examReader.handleKey(event))
            event.accepted = true
    }

    ExamReadAloud {
        id: examReader
        screenState: examState
        page: page
        button: readAloudButton
    }

    header: NavigationBar {
        title: examState.title
        showBack: true
        // Leaving drops the answers: only a deliberate tap does that.
        escapeGoesBack: false
        onBackClicked: examState.leave()
    }

    // An exam this page cannot run: say so, and lead back.
    ReadableColumn {
        objectName: "examCannotRun"
        anchors.verticalCenter: parent.verticalCenter
        visible: !examState.canRun
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 64
            color: AppThemes.systemGrey
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Exam Unavailable")
            color: AppThemes.text
            font.pixelSize: AppThemes.fontSize(20)
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            objectName: "examCannotRunMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: examState.cannotRunMessage
            color: AppThemes.grey
            font.pixelSize: AppThemes.fontSize(15)
            wrapMode: Text.WordWrap
        }
        FilledButton {
            objectName: "examCannotRunBack"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: qsTr("Go Back")
            onClicked: examState.leave()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: examState.canRun
        spacing: 0

        // The countdown and the question number.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: headerRow.implicitHeight + 24
            color: "white"
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: AppThemes.separator
            }
            RowLayout {
                id: headerRow
                anchors.fill: parent
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                anchors.leftMargin: AppThemes.sideMargin(parent.width, 12)
                anchors.rightMargin: AppThemes.sideMargin(parent.width, 12)
                Label {
                    objectName: "examTime"
                    // Wraps when larger text leaves too little room.
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: examState.timeText
                    color: AppThemes.text
                    font.pixelSize: AppThemes.fontSize(17)
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ReadAloudButton {
                    id: readAloudButton
                    objectName: "readAloudButton"
                    reader: examReader.reader
                    key: examReader.key
                    utterance: examReader.utterance
                }
                FlagButton {
                    objectName: "flagButton"
                    flagged: examState.currentFlagged
                    onClicked: examState.toggleFlag()
                }
                Label {
                    objectName: "examProgress"
                    text: examState.progressText
                    color: AppThemes.grey
                    font.pixelSize: AppThemes.fontSize(17)
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        QuestionNavigator {
            Layout.fillWidth: true
            screenState: examState
            onReviewRequested: reviewSheet.openSheet()
        }

        // The question on screen.
        Flickable {
            id: questionScroller
            objectName: "questionScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: questionColumn.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollIndicator.vertical: ScrollIndicator {}

            // A new question starts at its top.
            readonly property int shownIndex: examState.currentIndex
            onShownIndexChanged: contentY = 0

            ReadableColumn {
                id: questionColumn
                readonly property var question: examState.currentQuestion
                margin: 12
                y: 12
                spacing: 12

                Label {
                    objectName: "questionText"
                    Layout.fillWidth: true
                    text: questionColumn.question ? questionColumn.question.text : ""
                    color: AppThemes.text
                    font.pixelSize: AppThemes.fontSize(18)
                    font.bold: true
                    wrapMode: Text.WordWrap
                }

                // The picture across the whole width, in its own proportions;
                // a spinner while it loads, a grey box where it cannot be had.
                Item {
                    id: picture
                    objectName: "questionPicture"
                    readonly property string source: questionColumn.question && questionColumn.question.image !== undefined
                                                     ? questionColumn.question.image : ""
                    visible: picture.source !== ""
                    Layout.fillWidth: true
                    implicitHeight: image.status === Image.Ready
                                    ? picture.width * image.implicitHeight / Math.max(1, image.implicitWidth)
                                    : image.status === Image.Error ? 180 : 80

                    Image {
                        id: image
                        objectName: "questionImage"
                        anchors.fill: parent
                        source: picture.source
                        asynchronous: true
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                        visible: status === Image.Ready
                        Accessible.role: Accessible.Graphic
                        Accessible.name: qsTr("Question picture")
                        // Rounded corners need shader effects; without them the corners stay square.
                        readonly property bool rounded: AppThemes.shaderEffects(image.GraphicsInfo.api)
                        layer.enabled: image.visible && image.rounded
                        // Parented to the picture: the layer does not keep the
                        // component alive, and a collected one crashed it.
                        layer.effect: image.rounded ? Qt.createComponent("RoundedCorners.qml", Component.PreferSynchronous, image) : null
                    }
                    ActivityIndicator {
                        objectName: "questionImageLoading"
                        anchors.centerIn: parent
                        size: 20
                        running: picture.visible && image.status === Image.Loading
                    }
                    Rectangle {
                        objectName: "questionImagePlaceholder"
                        anchors.fill: parent
                        visible: image.status === Image.Error
                        radius: 10
                        color: "#EEEEEE"
                        Icon {
                            anchors.centerIn: parent
                            name: "image"
                            size: 48
                            color: AppThemes.systemGrey
                            description: qsTr("Picture not available")
                        }
                    }
                }

                Repeater {
                    model: questionColumn.question ? questionColumn.question.answers : []
                    delegate: CupertinoRadioChoice {
                        id: choiceRow
                        required property var modelData
                        required property int index
                        objectName: "answerChoice:" + choiceRow.index
                        Layout.fillWidth: true
                        label: choiceRow.modelData.text
                        // By position, not by id: an id is a 64-bit integer,
                        // which a QML number holds exactly only up to 2^53.
                        value: choiceRow.index
                        groupValue: examState.selectedAnswerPosition
                        onChanged: (picked) => examState.pickAnswerAt(picked)
                    }
                }
            }
        }

        // "Previous" and the right-hand button, of equal width.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: controls.implicitHeight + 24
            color: "white"
            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 1
                color: AppThemes.separator
            }
            RowLayout {
                id: controls
                anchors.fill: parent
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                anchors.leftMargin: AppThemes.sideMargin(parent.width, 12)
                anchors.rightMargin: AppThemes.sideMargin(parent.width, 12)
                spacing: 12
                FilledButton {
                    objectName: "previousButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: qsTr("Previous")
                    color: AppThemes.systemGrey
                    // A tap does not take the keyboard: Enter stays the
                    // right-hand button's unless Tab put the focus here.
                    focusPolicy: Qt.TabFocus
                    enabled: examState.canGoBack
                    onClicked: examState.previous()
                }
                FilledButton {
                    objectName: "rightButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: examState.rightButtonText
                    focusPolicy: Qt.TabFocus
                    onClicked: examState.pressRightButton()
                }
            }
        }
    }

    // While the submission runs: no buttons, no way out.
    Popup {
        id: progressDialog
        objectName: "progressDialog"
        parent: Overlay.overlay
        // A popup takes its font from the window, which has none to give.
        font.pixelSize: AppThemes.fontSize(15)
        anchors.centerIn: parent
        width: 250
        modal: true
        dim: true
        focus: true
        closePolicy: Popup.NoAutoClose
        padding: 24
        DialogRequests {
            popup: progressDialog
            screenState: examState
        }

        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }

        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        }
        exit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 }
        }

        background: Rectangle {
            radius: 14
            color: "#F9F9F9"
        }

        contentItem: ColumnLayout {
            spacing: 10
            Accessible.role: Accessible.Dialog
            Accessible.name: qsTr("Processing your results...")
            Accessible.description: qsTr("Please wait")
            ActivityIndicator {
                Layout.alignment: Qt.AlignHCenter
                size: 28
                running: progressDialog.visible
            }
            Label {
                objectName: "progressTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Processing your results...")
                color: "black"
                font.pixelSize: AppThemes.fontSize(16)
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Please wait")
                color: AppThemes.systemGrey
                font.pixelSize: AppThemes.fontSize(14)
            }
        }
    }

    AlertDialog {
        id: resultDialog
        objectName: "resultDialog"
        property bool passed
        property string score
        property string percentage
        title: resultDialog.passed ? qsTr("Passed!") : qsTr("Not Passed")
        iconName: resultDialog.passed ? "check_circle" : "cancel"
        iconColor: resultDialog.passed ? AppThemes.systemGreen : AppThemes.systemRed
        iconSize: 28
        actions: [{ key: "OK", text: qsTr("OK"), isDefault: true }]
        screenState: examState
        extraContent: [
            Label {
                objectName: "resultScore"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Score: %1").arg(resultDialog.score)
                color: "black"
                font.pixelSize: AppThemes.fontSize(24)
                font.bold: true
                wrapMode: Text.WrapAnywhere
            },
            Label {
                objectName: "resultPercentage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: resultDialog.percentage + "%"
                color: resultDialog.passed ? AppThemes.systemGreen : AppThemes.systemRed
                font.pixelSize: AppThemes.fontSize(18)
                font.weight: Font.DemiBold
                wrapMode: Text.WrapAnywhere
            }
        ]
    }

    AlertDialog {
        objectName: "failureDialog"
        title: qsTr("Submission Failed")
        iconName: "warning"
        iconColor: AppThemes.systemRed
        iconSize: 28
        actions: [{ key: "OK", text: qsTr("OK"), isDefault: true }]
        screenState: examState
    }

    AlertDialog {
        objectName: "unreadableResultDialog"
        title: qsTr("Result Unavailable")
        message: qsTr("Your answers were submitted, but the result could not be read. You can find it under My Attempts.")
        iconName: "info"
        iconColor: AppThemes.systemBlue
        iconSize: 28
        actions: [{ key: "OK", text: qsTr("OK"), isDefault: true }]
        screenState: examState
    }

    GoToQuestionPopup {
        screenState: examState
    }
    ReviewSheet {
        id: reviewSheet
        screenState: examState
        onClosed: keyboardBack.restart()
    }
}
