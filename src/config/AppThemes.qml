pragma Singleton
import QtQuick
import Qorvan

// The application's colours, the text sizes, the one text-field decoration
// shared by the sign-in and registration forms, and the readable width.
QtObject {
    readonly property color primary: "#1E88E5"
    readonly property color navigationBar: "#1E88E5"
    readonly property color pageBackground: "#FBFBFB"
    readonly property color text: Qt.rgba(0, 0, 0, 0.87)
    readonly property color grey: "#757575"
    readonly property color lightGrey: "#E0E0E0"
    readonly property color systemGreen: "#34C759"
    readonly property color systemRed: "#FF3B30"
    readonly property color systemBlue: "#007AFF"
    readonly property color systemOrange: "#FF9500"
    readonly property color systemGrey: "#8E8E93"
    readonly property color separator: "#D1D1D6"
    // The learner's text size (1 to 2, TextScale): every text size of the
    // views goes through fontSize() once, so that each grows with it.
    readonly property real textScale: TextScale.factor
    function fontSize(size) {
        return Math.round(size * textScale)
    }
    readonly property int navigationTitleSize: fontSize(20)

    // Content keeps a phone-like readable width, centred, however wide the
    // window; bars and backgrounds span the window.
    readonly property int readableWidth: 520
    // The side margin that centres readable content in `areaWidth`, never
    // less than `minimum`.
    function sideMargin(areaWidth, minimum) {
        return Math.max(minimum, (areaWidth - readableWidth) / 2)
    }

    // Whether shader effects run for an item whose scene graph is `api`
    // (its GraphicsInfo.api): a known one other than the software one. An
    // item not yet in a window (a popup never opened) says Unknown: its
    // effects wait until it is shown.
    function shaderEffects(api) {
        return api !== GraphicsInfo.Software && api !== GraphicsInfo.Unknown
    }

    // White fill, 1-pixel light grey border on all sides, radius 8.
    component InputDecoration: QtObject {
        readonly property color fill: "white"
        readonly property color borderColor: "#E0E0E0"
        readonly property int borderWidth: 1
        readonly property int radius: 8
    }
    readonly property InputDecoration inputDecoration: InputDecoration {}
}
