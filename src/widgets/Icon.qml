import QtQuick

// A glyph of the Material Icons font by its ligature name ("directions_car").
// Decorative unless given a description, which then names it for assistive
// technology.
Text {
    id: icon
    property string name
    property real size: 24
    property string description

    text: name
    color: "black"
    font.family: "Material Icons"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
    renderType: Text.QtRendering

    Accessible.role: Accessible.Graphic
    Accessible.name: description
    Accessible.ignored: description === ""
}
