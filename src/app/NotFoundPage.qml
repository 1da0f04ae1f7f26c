import QtQuick
import QtQuick.Controls
import Qorvan

// Shown only should something move to a path outside the route table.
Page {
    property string path
    background: Rectangle { color: AppThemes.pageBackground }
    Label {
        anchors.centerIn: parent
        text: "Page not found: " + parent.path
        color: AppThemes.grey
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
