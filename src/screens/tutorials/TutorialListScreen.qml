import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// The driving tutorials: a spinner while the list loads, the rows (pull down
// to refresh, F5 or Ctrl+R too), or an empty state with "Retry". A tap opens
// the tutorial's document, or says that it has none.
Page {
    id: page
    objectName: "tutorialListScreen"

    background: Rectangle { color: "white" }

    TutorialListScreenState {
        id: tutorialState
    }
    AfterFirstFrame {
        item: page
        onTriggered: tutorialState.initState()
    }

    header: NavigationBar {
        title: qsTr("Driving Tutorials")
        showBack: true
        backText: ""
        onBackClicked: tutorialState.goHome()
    }

    // Only while this page is on top (not under an open document).
    readonly property bool active: page.StackView.status === StackView.Active
    // Loading with nothing to show meanwhile (a stored copy shown while the
    // fetch runs on is rows under its banner).
    readonly property bool waiting: TutorialProvider.isLoading && !TutorialProvider.connecting

    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: page.active && !TutorialProvider.isLoading
        onActivated: tutorialState.refresh()
    }

    // Over the rows when they are a stored copy.
    OfflineBanner {
        id: banner
        anchors.top: parent.top
        width: parent.width
        z: 1
        text: page.waiting ? "" : TutorialProvider.offlineBanner
    }

    // 1. Loading: the spinner and nothing else (also during a refresh).
    ActivityIndicator {
        objectName: "tutorialsSpinner"
        anchors.centerIn: parent
        running: page.waiting
        color: AppThemes.systemGrey
        size: 24
    }

    // 2. The rows.
    ListView {
        id: list
        objectName: "tutorialList"
        anchors.fill: parent
        anchors.topMargin: banner.height
        visible: !page.waiting && TutorialProvider.tutorialCount > 0
        enabled: page.active
        model: tutorialState.tutorials
        clip: true
        spacing: 12
        topMargin: 16
        bottomMargin: 16
        leftMargin: 16
        rightMargin: 16
        // Pullable however few the rows.
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragAndOvershootBounds
        boundsMovement: Flickable.FollowBoundsBehavior
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Driving Tutorials")
        ScrollIndicator.vertical: ScrollIndicator {}

        delegate: Card {
            id: row
            required property int index
            required property string title
            required property string categoryName
            required property string description
            required property bool downloaded
            objectName: "tutorialRow:" + row.index
            // At the readable width, centred (content x 0 lies at leftMargin).
            width: Math.min(ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin, AppThemes.readableWidth)
            x: (ListView.view.width - width) / 2 - ListView.view.leftMargin
            tappable: true
            listIndex: row.index
            name: row.title
            spokenDescription: (row.description !== "" ? row.categoryName + ". " + row.description : row.categoryName)
                               + (row.downloaded ? ". " + qsTr("Downloaded") : "")
            onClicked: tutorialState.openTutorial(row.index)

            RowLayout {
                width: parent.width
                spacing: 14
                Icon {
                    Layout.alignment: Qt.AlignVCenter
                    name: "description"
                    size: 32
                    color: AppThemes.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Label {
                        objectName: "tutorialTitle"
                        Layout.fillWidth: true
                        text: row.title
                        color: AppThemes.text
                        font.pixelSize: AppThemes.fontSize(16)
                        font.weight: Font.DemiBold
                        wrapMode: Text.WordWrap
                    }
                    // The mark goes under the category when larger text
                    // leaves no room beside it.
                    Flow {
                        id: categoryLine
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            objectName: "tutorialCategory"
                            width: Math.min(implicitWidth, categoryLine.width)
                            text: row.categoryName
                            color: AppThemes.grey
                            font.pixelSize: AppThemes.fontSize(13)
                            wrapMode: Text.WordWrap
                        }
                        // The document is on this device: it opens without a connection.
                        Row {
                            objectName: "tutorialDownloaded"
                            visible: row.downloaded
                            spacing: 3
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "download_done"
                                size: 14
                                color: AppThemes.systemGreen
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Downloaded")
                                color: AppThemes.systemGreen
                                font.pixelSize: AppThemes.fontSize(12)
                                font.weight: Font.Medium
                                // The row's description says it.
                                Accessible.ignored: true
                            }
                        }
                    }
                    Label {
                        objectName: "tutorialDescription"
                        Layout.fillWidth: true
                        visible: row.description !== ""
                        text: row.description
                        color: "#9E9E9E"
                        font.pixelSize: AppThemes.fontSize(12)
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                Icon {
                    Layout.alignment: Qt.AlignVCenter
                    name: "chevron_right"
                    size: 24
                    color: "#C7C7CC"
                }
            }
        }
    }

    PullToRefresh {
        objectName: "tutorialsPullToRefresh"
        flickable: list
        visible: list.visible
        onRefresh: tutorialState.refresh()
    }

    // 3. Nothing to show: a note and "Retry".
    ColumnLayout {
        objectName: "tutorialsEmptyState"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, AppThemes.readableWidth - 48)
        visible: !page.waiting && TutorialProvider.tutorialCount === 0
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "description"
            size: 80
            color: AppThemes.systemGrey
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("No tutorials available")
            color: AppThemes.text
            font.pixelSize: AppThemes.fontSize(18)
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Check your internet connection and pull to refresh")
            color: AppThemes.grey
            font.pixelSize: AppThemes.fontSize(14)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        FilledButton {
            objectName: "tutorialsRetryButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: qsTr("Retry")
            onClicked: tutorialState.refresh()
        }
    }

    AlertDialog {
        objectName: "pdfNotFoundDialog"
        title: qsTr("PDF Not Found")
        iconName: ""
        actions: [{ key: "OK", text: qsTr("OK"), isDefault: true }]
        screenState: tutorialState
    }
}
