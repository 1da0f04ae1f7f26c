import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// The practice exams: one row per exam (or the empty state with "Retry"), a
// busy spinner over everything while a fetch runs, and a floating panel that
// opens the attempt history.
Page {
    id: page
    objectName: "examListScreen"

    background: Rectangle { color: AppThemes.pageBackground }

    ExamListScreenState {
        id: listState
    }

    AfterFirstFrame {
        item: page
        onTriggered: listState.initState()
    }

    header: NavigationBar {
        title: qsTr("Exams")
        showBack: true
        backText: ""
        onBackClicked: listState.goHome()
    }

    // Over the rows when they are a stored copy.
    OfflineBanner {
        id: banner
        anchors.top: parent.top
        width: parent.width
        z: 1
        text: ExamProvider.examsOfflineBanner
    }

    Item {
        id: body
        anchors.fill: parent

        ListView {
            id: list
            objectName: "examList"
            anchors.fill: parent
            anchors.topMargin: banner.height
            visible: !listState.showsEmptyState
            model: listState.exams
            spacing: 10
            topMargin: 16
            leftMargin: 20
            rightMargin: 20
            // Room for the last rows to scroll clear of the floating panel.
            bottomMargin: Math.max(140, panel.height + 66)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Exams")

            delegate: Card {
                id: row
                required property string title
                required property string standing
                required property string spokenStanding
                required property int index
                objectName: "examRow:" + row.index
                // At the readable width, centred (content x 0 lies at leftMargin).
                width: Math.min(ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin, AppThemes.readableWidth)
                x: (ListView.view.width - width) / 2 - ListView.view.leftMargin
                padding: 12
                tappable: true
                listIndex: row.index
                // The label stays empty for an exam without a title; a
                // screen reader still needs a name for the button.
                name: row.title !== "" ? row.title : qsTr("Untitled exam")
                spokenDescription: row.spokenStanding
                onClicked: listState.openExam(row.index)

                RowLayout {
                    width: parent.width
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "examRowTitle"
                            Layout.fillWidth: true
                            Layout.minimumHeight: 28
                            verticalAlignment: Text.AlignVCenter
                            text: row.title
                            color: AppThemes.text
                            font.pixelSize: AppThemes.fontSize(17)
                            wrapMode: Text.WordWrap
                        }
                        // Where the exam stands, from the attempts already loaded.
                        Label {
                            objectName: "examRowStanding"
                            Layout.fillWidth: true
                            visible: row.standing !== ""
                            text: row.standing
                            color: AppThemes.grey
                            font.pixelSize: AppThemes.fontSize(13)
                            wrapMode: Text.WordWrap
                        }
                    }
                    Icon {
                        name: "chevron_right"
                        size: 24
                        color: "#C7C7CC"
                    }
                }
            }
        }

        // No exams and nothing loading.
        ReadableColumn {
            objectName: "examsEmptyState"
            anchors.verticalCenter: parent.verticalCenter
            visible: listState.showsEmptyState
            spacing: 12
            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: "description"
                size: 72
                color: AppThemes.systemGrey
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("No exams available")
                color: AppThemes.text
                font.pixelSize: AppThemes.fontSize(20)
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Check your connection and try refreshing")
                color: AppThemes.grey
                font.pixelSize: AppThemes.fontSize(15)
                wrapMode: Text.WordWrap
            }
            FilledButton {
                objectName: "examsRetry"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: qsTr("Retry")
                onClicked: listState.retry()
            }
        }

        // "View My Attempts" on a translucent panel that blurs what lies
        // behind it, 20 from the sides and 30 above the bottom.
        Item {
            id: panel
            objectName: "attemptsPanel"
            width: Math.min(body.width - 40, AppThemes.readableWidth)
            height: attemptsButton.implicitHeight + 2 * 12
            x: (body.width - width) / 2
            y: body.height - height - 30
            readonly property real radius: 20

            // A soft shadow in two faint layers, the same on every backend.
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 3
                anchors.bottomMargin: -6
                anchors.leftMargin: -2
                anchors.rightMargin: -2
                radius: panel.radius + 3
                color: Qt.rgba(0, 0, 0, 0.05)
            }
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 1
                anchors.bottomMargin: -2
                radius: panel.radius + 1
                color: Qt.rgba(0, 0, 0, 0.07)
            }
            // The blur needs shader effects; without them the panel is only translucent.
            Loader {
                anchors.fill: parent
                active: AppThemes.shaderEffects(panel.GraphicsInfo.api)
                source: "FrostedPanel.qml"
                onLoaded: {
                    item.radius = panel.radius
                    item.behind = list
                    item.behindRect = Qt.binding(() => Qt.rect(panel.x, panel.y, panel.width, panel.height))
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: panel.radius
                color: Qt.rgba(1, 1, 1, 0.72)
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.06)
            }
            FilledButton {
                id: attemptsButton
                objectName: "viewAttemptsButton"
                anchors.fill: parent
                anchors.margins: 12
                text: qsTr("View My Attempts")
                onClicked: listState.viewAttempts()
            }
        }

        ActivityIndicator {
            objectName: "examsLoading"
            anchors.centerIn: parent
            size: 20
            running: listState.isLoading
        }
    }
}
