import QtQuick
import QtQuick.Controls
import Qorvan

// A speaker button that reads `utterance` aloud through the page's `reader`,
// and stops when pressed again while it reads. `key` says what it reads (a
// question, a card): when it changes (another question on screen), the
// reading stops. Shown only when an engine can speak; the first one on a page
// readies the engine. R does the same as a press and Shift+R reads at the
// slower rate (or back at the usual one), from the page (press()) or, for a
// button that Tab reaches, while it has the keyboard.
AbstractButton {
    id: button
    required property ReadAloud reader
    property string key
    property string utterance
    property string name: qsTr("Read aloud")
    readonly property bool reading: button.key !== "" && button.reader.readingKey === button.key

    visible: button.reader.available
    implicitWidth: 40
    implicitHeight: 32
    focusPolicy: Qt.NoFocus

    // R, or Shift+R for the slower rate; false when there is no control to press.
    function press(slower: bool): bool {
        if (!button.visible)
            return false
        return slower ? button.reader.toggleSlow(button.key, button.utterance)
                      : button.reader.toggle(button.key, button.utterance)
    }

    onClicked: button.reader.toggle(button.key, button.utterance)
    onKeyChanged: button.reader.stop()
    Component.onCompleted: button.reader.prepare()

    Keys.onPressed: (event) => {
        const modifiers = event.modifiers & ~Qt.KeypadModifier
        if (event.key === Qt.Key_R && (modifiers === Qt.NoModifier || modifiers === Qt.ShiftModifier))
            event.accepted = button.press(modifiers === Qt.ShiftModifier)
        else
            event.accepted = false
    }
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    Accessible.role: Accessible.Button
    Accessible.name: button.name
    Accessible.description: button.reading ? qsTr("Reading; press again to stop") : ""
    Accessible.onPressAction: button.clicked()

    contentItem: Icon {
        objectName: "readAloudIcon"
        name: button.reading ? "stop_circle" : "volume_up"
        size: 24
        color: button.reading ? AppThemes.systemBlue : AppThemes.systemGrey
        opacity: button.down ? 0.5 : 1
    }
    background: Rectangle {
        radius: 8
        color: "transparent"
        border.width: button.activeFocus ? 2 : 0
        border.color: AppThemes.primary
    }
}
