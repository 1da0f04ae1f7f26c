import QtQuick
import Qorvan

// A white rounded card with a soft shadow. A tappable card is a button: it
// dims while pressed and emits clicked(); its accessible name is `name`.
// A card that is not tappable does not react to touch. (A plain Item, not a
// Control: Qt 6.4's controls put their own accessible role back.)
Item {
    id: card
    property bool tappable: false
    property string name
    property real radius: 14
    property color color: "white"
    property real padding: 16
    default property alias content: inner.data
    readonly property bool down: tap.pressed
    signal clicked()

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding
    activeFocusOnTab: tappable

    Accessible.role: tappable ? Accessible.Button : Accessible.Grouping
    Accessible.name: name
    Accessible.focusable: tappable
    Accessible.onPressAction: if (tappable) card.clicked()

    Keys.onReturnPressed: if (tappable) card.clicked()
    Keys.onSpacePressed: if (tappable) card.clicked()

    // A soft shadow from two faint layers under the card, so that it renders
    // the same with every scene graph backend.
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
        anchors.fill: parent
        radius: card.radius
        color: card.down ? Qt.darker(card.color, 1.06) : card.color
        border.width: card.activeFocus ? 2 : 0
        border.color: AppThemes.primary
    }
    MouseArea {
        id: tap
        anchors.fill: parent
        enabled: card.tappable
        onClicked: card.clicked()
    }

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: card.padding
    }
}
