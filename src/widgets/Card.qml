import QtQuick
import Qorvan

// A white rounded card with a soft shadow. A tappable card is a button: it
// dims while pressed and emits clicked(); its accessible name is `name`.
// A card that is not tappable does not react to touch. (A plain Item, not a
// Control: Qt 6.4's controls put their own accessible role back.)
//
// As a ListView's delegate, given its row in `listIndex`, a tappable card
// keeps the keyboard in the list's order: Tab and Backtab go card by card
// (the view's own items are in the order it happened to make them), past
// either end on to the rest of the page, and the list scrolls to the card
// that has the focus.
Item {
    id: card
    property bool tappable: false
    property string name
    property real radius: 14
    property color color: "white"
    property real padding: 16
    default property alias content: inner.data
    readonly property bool down: tap.pressed
    property int listIndex: -1
    // What a screen reader says after the name; a list's row adds its place
    // in the list ("3 of 12"). `position` is the row (from 0), -1 outside a list.
    property string spokenDescription
    property int position: card.listIndex
    readonly property string positionText: card.position >= 0 && card.ListView.view
                                           ? qsTr("%1 of %2").arg(card.position + 1).arg(card.ListView.view.count) : ""
    signal clicked()

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding
    activeFocusOnTab: tappable

    Accessible.role: tappable ? Accessible.Button : Accessible.Grouping
    Accessible.name: name
    Accessible.description: card.spokenDescription !== "" && card.positionText !== ""
                            ? card.spokenDescription + ". " + card.positionText
                            : card.spokenDescription + card.positionText
    Accessible.focusable: tappable
    Accessible.onPressAction: if (tappable) card.clicked()

    Keys.onReturnPressed: if (tappable) card.clicked()
    Keys.onEnterPressed: if (tappable) card.clicked()
    Keys.onSpacePressed: if (tappable) card.clicked()

    readonly property var listView: card.listIndex >= 0 ? card.ListView.view : null
    onActiveFocusChanged: card.showInList()
    // Rows above that are laid out late (or reflow) move the card: the list
    // follows while it has the focus.
    // (Once the list has finished the layout that moved it.)
    onYChanged: if (card.activeFocus && card.listView) followRow.restart()
    onHeightChanged: if (card.activeFocus && card.listView) followRow.restart()
    Timer {
        id: followRow
        interval: 0
        onTriggered: card.showInList()
    }
    function showInList() {
        if (card.activeFocus && card.listView)
            card.listView.positionViewAtIndex(card.listIndex, ListView.Contain)
    }
    function focusRow(row: int, event: KeyEvent) {
        const view = card.listView
        if (!view) {
            event.accepted = false
            return
        }
        const forward = row > card.listIndex
        const reason = forward ? Qt.TabFocusReason : Qt.BacktabFocusReason
        if (row >= 0 && row < view.count) {
            view.positionViewAtIndex(row, ListView.Contain)
            const next = view.itemAtIndex(row)
            if (next) {
                next.forceActiveFocus(reason)
                return
            }
        }
        // Past either end: the first item of the chain outside the list.
        const inList = (item) => {
            for (let up = item; up; up = up.parent) {
                if (up === view)
                    return true
            }
            return false
        }
        let next = card.nextItemInFocusChain(forward)
        for (let i = 0; next && inList(next) && i < 1000; ++i)
            next = next.nextItemInFocusChain(forward)
        if (next && next !== card)
            next.forceActiveFocus(reason)
        else
            event.accepted = false
    }
    Keys.onTabPressed: (event) => card.focusRow(card.listIndex + 1, event)
    Keys.onBacktabPressed: (event) => card.focusRow(card.listIndex - 1, event)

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
