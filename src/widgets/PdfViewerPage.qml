import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// One tutorial's PDF document: loading (with the download's progress), the
// error with a way back and a way to try again, the document itself, or a
// note that the tutorial has none.
Page {
    id: page
    objectName: "pdfViewerPage"
    property drivingTutorial tutorial
    // Ctrl+plus, minus and 0 zoom the document here, not the app's texts.
    readonly property bool zoomKeys: true

    background: Rectangle { color: "white" }

    PdfViewerPageState {
        id: viewer
        tutorial: page.tutorial
    }
    // A document in the cache is open by the end of initState(): the loading
    // view is made only if the page is still loading then (or loads again).
    property bool started: false
    Component.onCompleted: {
        viewer.initState()
        page.started = true
    }

    header: NavigationBar {
        title: page.tutorial.title
        titleWraps: false
        showBack: true
        backText: ""
        onBackClicked: viewer.goBack()
    }

    // Which view shows: the first that holds.
    readonly property string shown: viewer.isLoading ? "loading"
        : viewer.hasError ? "error"
        : viewer.hasDocument ? "document"
        : "empty"

    // Loading: the spinner, and the download's progress once it is known.
    Loader {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 320)
        active: page.started && page.shown === "loading"
        sourceComponent: ColumnLayout {
            objectName: "pdfLoadingView"
            spacing: 16
            readonly property real progress: viewer.downloadProgress
            readonly property bool showsProgress: progress > 0 && progress < 1

            ActivityIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: true
                size: 44
                color: AppThemes.primary
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Loading PDF...")
                color: AppThemes.grey
                font.pixelSize: AppThemes.fontSize(16)
            }
            AppProgressBar {
                objectName: "pdfDownloadProgress"
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: parent.showsProgress
                value: parent.progress
                name: qsTr("Download progress")
            }
            Label {
                objectName: "pdfDownloadPercent"
                Layout.alignment: Qt.AlignHCenter
                visible: parent.showsProgress
                text: Math.round(parent.progress * 100) + "%"
                color: AppThemes.grey
                font.pixelSize: AppThemes.fontSize(14)
            }
        }
    }

    // The error: what went wrong, in plain words, and two ways on. Made only
    // when shown, as is the note below: most pages never show either.
    Loader {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, AppThemes.readableWidth - 48)
        active: page.shown === "error"
        sourceComponent: ColumnLayout {
            objectName: "pdfErrorView"
            spacing: 16

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 96
                implicitHeight: 96
                radius: 48
                color: Qt.rgba(1, 0x3B / 255, 0x30 / 255, 0.12)
                Icon {
                    anchors.centerIn: parent
                    name: "warning"
                    size: 52
                    color: AppThemes.systemRed
                    description: qsTr("Error")
                }
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Unable to Load PDF")
                color: AppThemes.text
                font.pixelSize: AppThemes.fontSize(22)
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "pdfErrorMessage"
                Layout.fillWidth: true
                text: viewer.errorMessage !== "" ? viewer.errorMessage : qsTr("An unknown error occurred")
                color: AppThemes.grey
                font.pixelSize: AppThemes.fontSize(15)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                spacing: 12
                FilledButton {
                    objectName: "pdfGoBackButton"
                    text: qsTr("Go Back")
                    color: AppThemes.systemGrey
                    onClicked: viewer.goBack()
                }
                FilledButton {
                    objectName: "pdfTryAgainButton"
                    text: qsTr("Try Again")
                    iconName: "refresh"
                    onClicked: viewer.tryAgain()
                }
            }
        }
    }

    // No document: the tutorial names none (yet).
    Loader {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, AppThemes.readableWidth - 48)
        active: page.shown === "empty"
        sourceComponent: ColumnLayout {
            objectName: "pdfEmptyView"
            spacing: 16

            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: "description"
                size: 96
                color: AppThemes.systemGrey
                opacity: 0.5
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("No PDF Available")
                color: AppThemes.text
                font.pixelSize: AppThemes.fontSize(22)
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("The PDF for \"%1\" is not available yet.").arg(page.tutorial.title)
                color: AppThemes.grey
                font.pixelSize: AppThemes.fontSize(15)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            FilledButton {
                objectName: "pdfEmptyGoBackButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: qsTr("Go Back")
                onClicked: viewer.goBack()
            }
        }
    }

    // The document, filling the body on a light grey ground.
    Rectangle {
        anchors.fill: parent
        visible: page.shown === "document"
        color: "#E9E9EE"
        PdfDocumentView {
            objectName: "pdfDocumentView"
            anchors.fill: parent
            controller: viewer.viewerController
            title: page.tutorial.title
        }
    }
}
