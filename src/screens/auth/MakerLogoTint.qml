import QtQuick
import Qt5Compat.GraphicalEffects

// The maker's logo in grey, partly transparent. A shader effect: the login
// screen loads it by name only where shader effects run, since importing the
// effects module maps its shader compiler (about 8 MB resident).
ColorOverlay {
    color: "#9E9E9E"
    opacity: 0.7
    Accessible.role: Accessible.Graphic
    Accessible.name: "Quendrel Technologies"
}
