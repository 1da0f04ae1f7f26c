import QtQuick
import QtQuick.Controls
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
        // A soft shadow from two faint layers under the card, so that it
        // renders the same with every scene graph backend.
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -4
            anchors.leftMargin: -1
            anchors.rightMargin: -1
            radius: card.radius + 2
            color: Qt.rgba(0, 0, 0, 0.04)
        }
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.bottomMargin: -2
            radius: card.radius + 1
            color: Qt.rgba(0, 0, 0, 0.06)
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
