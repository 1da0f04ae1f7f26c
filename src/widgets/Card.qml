import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Qorvan

// A white rounded card with a soft shadow. A tappable card is a button: it
// dims while pressed and emits clicked(); its accessible name is `name`.
// A card that is not tappable does not react to touch.
Control {
    id: card
    property bool tappable: false
    property string name
    property real radius: 14
    property color color: "white"
    default property alias content: inner.data
    readonly property bool down: tap.pressed
    signal clicked()

    focusPolicy: tappable ? Qt.StrongFocus : Qt.NoFocus
    padding: 16
    implicitWidth: inner.childrenRect.width + leftPadding + rightPadding
    implicitHeight: inner.childrenRect.height + topPadding + bottomPadding

    Accessible.role: tappable ? Accessible.Button : Accessible.Grouping
    Accessible.name: name
    Accessible.onPressAction: if (tappable) card.clicked()

    Keys.onReturnPressed: if (tappable) card.clicked()
    Keys.onSpacePressed: if (tappable) card.clicked()

    background: Item {
        RectangularGlow {
            anchors.fill: surface
            anchors.topMargin: 3
            glowRadius: 8
            spread: 0.1
            cornerRadius: card.radius + glowRadius
            color: Qt.rgba(0, 0, 0, 0.08)
        }
        Rectangle {
            id: surface
            anchors.fill: parent
            radius: card.radius
            color: card.down ? Qt.darker(card.color, 1.06) : card.color
            border.width: card.visualFocus ? 2 : 0
            border.color: AppThemes.primary
        }
        MouseArea {
            id: tap
            anchors.fill: parent
            enabled: card.tappable
            onClicked: card.clicked()
        }
    }

    contentItem: Item {
        id: inner
    }
}
