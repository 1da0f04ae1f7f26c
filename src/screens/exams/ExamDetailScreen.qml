import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// One exam before it starts: a spinner while its detail loads, then its
// description, its duration and "Start Exam"; an error view with "Retry" when
// the detail cannot be loaded. The back control is there in every view.
Page {
    id: page
    objectName: "examDetailScreen"
    // Set by the page stack from the route's arguments; the state reads the
    // exact id there itself (a QML number is exact only up to 2^53).
    property var examId

    background: Rectangle { color: AppThemes.pageBackground }

    ExamDetailScreenState {
        id: detailState
    }
    Component.onCompleted: detailState.initState()

    header: NavigationBar {
        title: detailState.loading || detailState.failed ? "" : detailState.title
        showBack: true
        onBackClicked: detailState.goBack()
    }

    ActivityIndicator {
        objectName: "examDetailLoading"
        anchors.centerIn: parent
        size: 20
        running: detailState.loading
    }

    // The detail could not be loaded or read.
    ReadableColumn {
        objectName: "examDetailError"
        anchors.verticalCenter: parent.verticalCenter
        visible: !detailState.loading && detailState.failed
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 64
            color: AppThemes.systemGrey
        }
        Label {
            objectName: "examDetailErrorMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: detailState.errorMessage
            color: AppThemes.text
            font.pixelSize: AppThemes.fontSize(17)
            wrapMode: Text.WordWrap
        }
        // An unfinished exam that needs this detail to carry on.
        Label {
            objectName: "examDetailErrorResumeLine"
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: detailState.resumeProblem !== ""
            horizontalAlignment: Text.AlignHCenter
            text: detailState.resumeLine
            color: AppThemes.grey
            font.pixelSize: AppThemes.fontSize(15)
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "examDetailErrorResumeProblem"
            Layout.fillWidth: true
            visible: detailState.resumeProblem !== ""
            horizontalAlignment: Text.AlignHCenter
            text: detailState.resumeProblem
            color: AppThemes.grey
            font.pixelSize: AppThemes.fontSize(13)
            wrapMode: Text.WordWrap
        }
        FilledButton {
            objectName: "examDetailRetry"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: qsTr("Retry")
            onClicked: detailState.retry()
        }
    }

    // Over the detail when it is the stored copy.
    OfflineBanner {
        id: banner
        anchors.top: parent.top
        width: parent.width
        z: 1
        text: detailState.loading ? "" : detailState.offlineBanner
    }

    Flickable {
        id: scroller
        objectName: "examDetailScroller"
        anchors.fill: parent
        anchors.topMargin: banner.height
        visible: !detailState.loading && !detailState.failed
        contentWidth: width
        contentHeight: Math.max(height, details.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollIndicator.vertical: ScrollIndicator {}

        // At most 500 wide, centred; in the middle when the window is tall enough.
        ColumnLayout {
            id: details
            width: Math.min(scroller.width - 48, 500)
            x: (scroller.width - width) / 2
            y: Math.max(24, (scroller.height - implicitHeight) / 2)
            spacing: 20

            Label {
                objectName: "examDescription"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: detailState.description
                color: AppThemes.text
                font.pixelSize: AppThemes.fontSize(17)
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "examDuration"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: detailState.durationText
                color: AppThemes.grey
                font.pixelSize: AppThemes.fontSize(15)
                wrapMode: Text.WordWrap
            }
            // An unfinished exam of this id, left when the app last ended:
            // its line just over "Resume".
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: detailState.resumeLine !== ""
                spacing: 8
                Label {
                    objectName: "examResumeLine"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: detailState.resumeLine
                    color: AppThemes.grey
                    font.pixelSize: AppThemes.fontSize(15)
                    wrapMode: Text.WordWrap
                }
                Label {
                    objectName: "examResumeProblem"
                    Layout.fillWidth: true
                    visible: detailState.resumeProblem !== ""
                    horizontalAlignment: Text.AlignHCenter
                    text: detailState.resumeProblem
                    color: AppThemes.grey
                    font.pixelSize: AppThemes.fontSize(13)
                    wrapMode: Text.WordWrap
                }
                FilledButton {
                    objectName: "resumeExamButton"
                    Layout.fillWidth: true
                    visible: detailState.canResume
                    iconName: "play_arrow"
                    text: qsTr("Resume")
                    onClicked: detailState.resume()
                }
            }
            FilledButton {
                objectName: "startExamButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: qsTr("Start Exam")
                onClicked: detailState.startExam()
            }
            Label {
                objectName: "examOfflineNote"
                Layout.fillWidth: true
                visible: detailState.offlineBanner !== ""
                horizontalAlignment: Text.AlignHCenter
                // Every submission is kept on this device until its outcome is known;
                // only what certainly never left goes again by itself.
                text: qsTr("Offline: if your answers cannot be sent, they stay on this device and are shown in My Attempts.")
                color: AppThemes.grey
                font.pixelSize: AppThemes.fontSize(13)
                wrapMode: Text.WordWrap
            }
            PracticeExamLine {
                Layout.fillWidth: true
                examTitle: detailState.title
            }
        }
    }
}
