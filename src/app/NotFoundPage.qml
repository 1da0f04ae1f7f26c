import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// What a path outside the route table shows: the path, and a way back home.
Page {
    id: page
    objectName: "notFoundPage"
    property string path

    background: Rectangle { color: AppThemes.pageBackground }

    header: NavigationBar {
        title: qsTr("Not Found")
        showBack: true
        backText: ""
        onBackClicked: Router.go("/home")
    }

    ReadableColumn {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "explore_off"
            size: 64
            color: AppThemes.systemGrey
        }
        Label {
            objectName: "notFoundTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Page not found")
            font.pixelSize: AppThemes.fontSize(20)
            font.weight: Font.DemiBold
            color: AppThemes.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            objectName: "notFoundPath"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.path
            color: AppThemes.grey
            wrapMode: Text.WrapAnywhere
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        FilledButton {
            objectName: "notFoundHome"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: qsTr("Back to Home")
            onClicked: Router.go("/home")
        }
    }
}
