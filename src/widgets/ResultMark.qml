import QtQuick
import Qorvan

// The pass or fail mark: a filled green circle with a check mark, or a filled
// red circle with a cross. `description` names it for assistive technology.
Icon {
    property bool good: true
    name: good ? "check_circle" : "cancel"
    color: good ? AppThemes.systemGreen : AppThemes.systemRed
    size: 24
}
