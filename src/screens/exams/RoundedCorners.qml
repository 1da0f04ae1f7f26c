import QtQuick
import Qt5Compat.GraphicalEffects

// A layer effect that rounds a picture's corners. A shader effect: the exam
// page makes it by name only where shader effects run, since importing the
// effects module maps its shader compiler (about 8 MB resident).
OpacityMask {
    id: mask
    maskSource: corners
    Rectangle {
        id: corners
        width: mask.width
        height: mask.height
        radius: 10
        visible: false
    }
}
