import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// One tutorial's PDF document: loading (with the download's progress), the
// error with a way back and a way to try again, the document itself, or a
// note that the tutorial has none. Over the document: find (the bar's search
// icon or Ctrl+F) and go to page (Ctrl+G).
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
        // While the find field is open, Escape closes it instead.
        escapeGoesBack: !page.finding
        onBackClicked: viewer.goBack()
        trailing: [
            AbstractButton {
                id: findButton
                objectName: "pdfFindButton"
                visible: page.shown === "document"
                implicitWidth: 44
                implicitHeight: 44
                focusPolicy: Qt.StrongFocus
                text: qsTr("Find in document")
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: page.openFind()
                Keys.onReturnPressed: page.openFind()
                Keys.onEnterPressed: page.openFind()
                onClicked: page.finding ? page.closeFind() : page.openFind()
                contentItem: Icon {
                    name: "search"
                    size: 26
                    color: "white"
                    opacity: findButton.down ? 0.4 : 1
                }
                background: Rectangle {
                    color: "transparent"
                    radius: 8
                    border.width: findButton.visualFocus ? 2 : 0
                    border.color: "white"
                }
            }
        ]
    }

    // Find and go to page, on the document only, while this page is on top.
    readonly property bool reading: page.shown === "document" && page.StackView.status === StackView.Active
    property bool finding: false
    function openFind() {
        if (page.shown !== "document")
            return
        page.makeTools()
        page.finding = true
        page.findField.forceActiveFocus()
        page.findField.selectAll()
    }
    function closeFind() {
        page.finding = false
        viewer.viewerController.clearSearch()
        documentView.forceActiveFocus()
    }
    // Return: looks for the text typed, or, when that is what was looked for,
    // moves on to the next match.
    function findNext(step: int) {
        const controller = viewer.viewerController
        const text = page.findField ? page.findField.text : ""
        if (text.trim() === "")
            return
        if (controller.searchText === "" || text.trim().replace(/\s+/g, " ") !== controller.searchText)
            controller.find(text)
        else if (step < 0)
            controller.previousMatch()
        else
            controller.nextMatch()
    }
    Shortcut {
        sequences: [StandardKey.Find]
        enabled: page.reading
        onActivated: page.openFind()
    }
    Shortcut {
        sequence: "Esc"
        enabled: page.reading && page.finding
        onActivated: page.closeFind()
    }
    Shortcut {
        sequence: "Ctrl+G"
        enabled: page.reading
        onActivated: {
            page.makeTools()
            page.goToPage.open()
        }
    }

    // The find bar and "Go to page" are made right after the page's first
    // frame (or when asked for before it): the tap on a cached document then
    // shows its first page sooner (they cost about as much to make as the
    // rest of the page), and they are there before the learner can use them.
    property GoToPagePopup goToPage: null
    // The find bar and its field, once made.
    property Item findBar: null
    property AppTextField findField: null
    function makeTools() {
        if (page.goToPage === null)
            page.goToPage = goToPageComponent.createObject(page)
        findBarLoader.active = true
    }
    Component {
        id: goToPageComponent
        GoToPagePopup {
            controller: viewer.viewerController
            onClosed: if (page.shown === "document") documentView.forceActiveFocus()
        }
    }
    AfterFirstFrame {
        item: page
        onTriggered: page.makeTools()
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
            id: documentView
            objectName: "pdfDocumentView"
            anchors.fill: parent
            controller: viewer.viewerController
            title: page.tutorial.title
            overlayTop: page.finding && page.findBar ? page.findBar.height + 12 : 0
        }

        // The find field over the document's top: the matches' count, the
        // previous and next match, and Done.
        Loader {
            id: findBarLoader
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            z: 20
            active: false
            sourceComponent: findBarComponent
        }
    }
    Component {
        id: findBarComponent
        Rectangle {
            id: findBar
            objectName: "pdfFindBar"
            Component.onCompleted: page.findBar = findBar
            visible: page.finding
            implicitHeight: Math.max(52, findLayout.implicitHeight + 8)
            radius: 12
            color: "#F7F7F7"
            border.width: 1
            border.color: AppThemes.separator
            Accessible.role: Accessible.ToolBar
            Accessible.name: qsTr("Find in document")

            FontMetrics {
                id: findMetrics
                font: findField.font
            }
            // The field, then its buttons on the same line while the
            // placeholder fits whole beside them; else under the field.
            GridLayout {
                id: findLayout
                readonly property bool stacked: findMetrics.advanceWidth(findField.placeholderText) + findField.leftPadding + 10 + 2
                    > findBar.width - 10 - findButtons.implicitWidth - columnSpacing
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 6
                anchors.rightMargin: 4
                columns: stacked ? 1 : 2
                columnSpacing: 2
                rowSpacing: 2
                AppTextField {
                    id: findField
                    objectName: "pdfFindField"
                    Component.onCompleted: page.findField = findField
                    Layout.fillWidth: true
                    minimumHeight: 38
                    textMargin: 2
                    leftPadding: 10
                    rightPadding: findStatus.visible ? findStatus.implicitWidth + 14 : 10
                    font.pixelSize: AppThemes.fontSize(15)
                    placeholderText: qsTr("Find in document")
                    maximumLength: 200
                    Keys.onReturnPressed: (event) => page.findNext((event.modifiers & Qt.ShiftModifier) ? -1 : 1)
                    Keys.onEnterPressed: (event) => page.findNext((event.modifiers & Qt.ShiftModifier) ? -1 : 1)
                    Keys.onUpPressed: page.findNext(-1)
                    Keys.onDownPressed: page.findNext(1)
                    Label {
                        id: findStatus
                        objectName: "pdfFindStatus"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        readonly property var controller: viewer.viewerController
                        visible: text !== ""
                        text: controller.searchText === "" ? ""
                            : controller.searching ? qsTr("Searching…")
                            : controller.matchCount === 0 ? qsTr("No matches")
                            : qsTr("%1 of %2").arg(controller.currentMatch).arg(controller.matchCount)
                        color: AppThemes.grey
                        font.pixelSize: AppThemes.fontSize(13)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                RowLayout {
                    id: findButtons
                    Layout.fillWidth: findLayout.stacked
                        spacing: 2
                    AbstractButton {
                        id: previousMatch
                        objectName: "pdfPreviousMatch"
                        implicitWidth: 36
                        implicitHeight: 40
                        enabled: viewer.viewerController.matchCount > 0
                        focusPolicy: Qt.StrongFocus
                        text: qsTr("Previous match")
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: viewer.viewerController.previousMatch()
                        onClicked: viewer.viewerController.previousMatch()
                        contentItem: Icon {
                            name: "keyboard_arrow_up"
                            size: 28
                            color: AppThemes.primary
                            opacity: !previousMatch.enabled ? 0.3 : previousMatch.down ? 0.4 : 1
                        }
                        background: null
                    }
                    AbstractButton {
                        id: nextMatch
                        objectName: "pdfNextMatch"
                        implicitWidth: 36
                        implicitHeight: 40
                        enabled: viewer.viewerController.matchCount > 0
                        focusPolicy: Qt.StrongFocus
                        text: qsTr("Next match")
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: viewer.viewerController.nextMatch()
                        onClicked: viewer.viewerController.nextMatch()
                        contentItem: Icon {
                            name: "keyboard_arrow_down"
                            size: 28
                            color: AppThemes.primary
                            opacity: !nextMatch.enabled ? 0.3 : nextMatch.down ? 0.4 : 1
                        }
                        background: null
                    }
                    Item {
                        visible: findLayout.stacked
                        Layout.fillWidth: true
                    }
                    PlainButton {
                        objectName: "pdfFindDone"
                        text: qsTr("Done")
                        bold: true
                        fontSize: 15
                        onClicked: page.closeFind()
                    }
                }
            }
        }
    }
}
