import QtQuick
import Qt5Compat.GraphicalEffects

// The soft blue glow behind the welcome popup. A shader effect: the hub
// loads it by name only where shader effects run, since importing the
// effects module maps its shader compiler (about 8 MB resident).
RectangularGlow {
    property real surfaceRadius: 24
    glowRadius: 18
    spread: 0.15
    cornerRadius: surfaceRadius + glowRadius
    color: Qt.rgba(0x1E / 255, 0x88 / 255, 0xE5 / 255, 0.30)
}
