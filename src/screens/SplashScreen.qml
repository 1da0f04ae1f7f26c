import QtQuick
import QtQuick.Controls
import Qorvan

Page {
    background: Rectangle { color: "white" }
    Label {
        anchors.centerIn: parent
        text: "Velmora"
        color: AppThemes.primary
        font.pixelSize: 34
        font.bold: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
