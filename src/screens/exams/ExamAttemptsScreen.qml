import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// The learner's attempt history: one card per stored attempt, loaded afresh
// after the first frame; a card opens that attempt's detail over the list.
Page {
    id: page
    objectName: "examAttemptsScreen"

    background: Rectangle { color: AppThemes.pageBackground }

    ExamAttemptsScreenState {
        id: attemptsState
    }
    AfterFirstFrame {
        item: page
        onTriggered: attemptsState.initState()
    }

    AlertDialog {
        objectName: "removeWaitingDialog"
        title: qsTr("Remove this attempt?")
        iconName: ""
        actions: [{ text: qsTr("Cancel"), isDefault: true }, { text: qsTr("Remove"), destructive: true }]
        screenState: attemptsState
    }

    header: NavigationBar {
        title: qsTr("My Exam Attempts")
        showBack: true
        backText: ""
        onBackClicked: attemptsState._handleBack()
    }

    // Over the cards when they are a stored copy.
    OfflineBanner {
        id: banner
        anchors.top: parent.top
        width: parent.width
        z: 1
        text: attemptsState.body === ExamAttemptsScreenState.List ? ExamProvider.attemptsOfflineBanner : ""
    }

    // Above the loading, empty and failure views, the attempts that wait to
    // be sent (with the cards, they lead the list instead).
    Flickable {
        id: waitingArea
        objectName: "waitingArea"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        visible: attemptsState.body !== ExamAttemptsScreenState.List && (attemptsState.waitingCount > 0 || attemptsState.damagedNote !== "")
        // At most 60 % of the page, less if the view below needs more room
        // (larger text); the cards scroll.
        readonly property real bodyNeeds: (failedView.visible ? failedView.implicitHeight : emptyLabel.visible ? emptyLabel.implicitHeight : 0) + 32
        height: visible ? Math.min(contentHeight, parent.height * 0.6, Math.max(parent.height * 0.3, parent.height - bodyNeeds)) : 0
        contentHeight: waitingAbove.height + 32
        clip: true
        WaitingAttempts {
            id: waitingAbove
            y: 16
            x: 20
            width: waitingArea.width - 40
            screen: attemptsState
        }
    }
    // Where the loading, empty and failure views are centred.
    Item {
        id: bodyArea
        anchors.top: waitingArea.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
    }

    ActivityIndicator {
        objectName: "attemptsLoading"
        anchors.centerIn: bodyArea
        running: attemptsState.body === ExamAttemptsScreenState.Loading
        color: AppThemes.systemGrey
        size: 32
    }

    Label {
        id: emptyLabel
        objectName: "attemptsEmpty"
        anchors.centerIn: bodyArea
        width: Math.min(implicitWidth, parent.width - 48)
        visible: attemptsState.body === ExamAttemptsScreenState.Empty
        text: qsTr("No attempts yet.\nTake an exam to get started!")
        Accessible.ignored: !visible
        color: AppThemes.grey
        font.pixelSize: AppThemes.fontSize(16)
        lineHeight: 1.2
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    // The history could not be loaded, and nothing stored stands in for it.
    ColumnLayout {
        id: failedView
        objectName: "attemptsFailed"
        anchors.centerIn: bodyArea
        width: Math.min(parent.width - 48, AppThemes.readableWidth - 48)
        visible: attemptsState.body === ExamAttemptsScreenState.Failed
        spacing: 10

        Icon {
            objectName: "attemptsFailedIcon"
            Layout.alignment: Qt.AlignHCenter
            name: attemptsState.failureIcon
            size: 64
            color: AppThemes.systemGrey
        }
        Label {
            objectName: "attemptsFailedTitle"
            Layout.fillWidth: true
            text: qsTr("Couldn't load your attempts")
            color: AppThemes.text
            font.pixelSize: AppThemes.fontSize(18)
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        // What went wrong, by its kind (narrower than the title, so that a
        // two-line message breaks near its middle).
        Label {
            objectName: "attemptsFailedText"
            Layout.fillWidth: true
            Layout.maximumWidth: 290
            Layout.alignment: Qt.AlignHCenter
            text: attemptsState.failureText
            color: AppThemes.grey
            font.pixelSize: AppThemes.fontSize(14)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        FilledButton {
            objectName: "attemptsRetry"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: qsTr("Retry")
            onClicked: attemptsState.retry()
        }
    }

    ListView {
        id: list
        objectName: "attemptsList"
        anchors.fill: parent
        anchors.topMargin: banner.height
        visible: attemptsState.body === ExamAttemptsScreenState.List
        model: attemptsState.attempts
        clip: true
        spacing: 14
        topMargin: 16
        bottomMargin: 24
        leftMargin: 20
        rightMargin: 20
        // Cards just past either edge exist too, so that Tab can reach them.
        cacheBuffer: 600
        Accessible.role: Accessible.List
        Accessible.name: qsTr("My Exam Attempts")
        // The attempts that wait to be sent, progress over time, then the
        // practice card, above the cards and scrolling with them.
        header: Column {
            width: list.width - list.leftMargin - list.rightMargin
            WaitingAttempts {
                width: parent.width
                screen: attemptsState
            }
            Item {
                width: 1
                height: attemptsState.waitingCount > 0 || attemptsState.damagedNote !== "" ? list.spacing : 0
            }
            AttemptProgressHeader { listView: list }
            PracticeCard { width: parent.width; listView: list }
        }

        delegate: Card {
            id: card
            required property int index
            required property string title
            required property bool passed
            required property string scoreLine
            required property string dateLine
            required property string spokenText

            objectName: "attemptCard:" + card.index
            // At the readable width, centred (content x 0 lies at leftMargin).
            width: Math.min(ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin, AppThemes.readableWidth)
            x: (ListView.view.width - width) / 2 - ListView.view.leftMargin
            tappable: true
            name: card.spokenText
            onClicked: attemptsState.openAttempt(card.index)
            listIndex: card.index

            ColumnLayout {
                width: parent.width
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Label {
                        objectName: "attemptTitle"
                        Layout.fillWidth: true
                        text: card.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: AppThemes.text
                        font.pixelSize: AppThemes.fontSize(17)
                        font.weight: Font.DemiBold
                    }
                    ResultMark {
                        objectName: "attemptMark"
                        good: card.passed
                        description: card.passed ? qsTr("Passed") : qsTr("Not passed")
                        size: 26
                    }
                }
                Label {
                    objectName: "attemptScore"
                    Layout.fillWidth: true
                    text: card.scoreLine
                    color: AppThemes.grey
                    font.pixelSize: AppThemes.fontSize(15)
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "attemptDate"
                    Layout.fillWidth: true
                    text: card.dateLine
                    color: "#9E9E9E"
                    font.pixelSize: AppThemes.fontSize(13)
                }
            }
        }
    }
}
