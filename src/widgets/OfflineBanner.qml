import QtQuick
import Qorvan

// A slim bar under the navigation bar that says the content below is a
// stored copy, and from when ("Offline · last updated 09:12"). Takes no
// room while `text` is empty.
Rectangle {
    id: banner
    property string text

    objectName: "offlineBanner"
    visible: banner.text !== ""
    implicitHeight: banner.visible ? Math.max(30, label.implicitHeight + 10) : 0
    color: "#EFEFF4"

    Accessible.role: Accessible.StaticText
    Accessible.name: banner.text
    Accessible.ignored: !banner.visible

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#D1D1D6"
    }
    Row {
        anchors.centerIn: parent
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "cloud_off"
            size: 16
            color: AppThemes.grey
        }
        Text {
            id: label
            objectName: "offlineBannerText"
            anchors.verticalCenter: parent.verticalCenter
            text: banner.text
            color: AppThemes.grey
            font.pixelSize: AppThemes.fontSize(13)
            // The bar itself carries the name.
            Accessible.ignored: true
        }
    }
}
