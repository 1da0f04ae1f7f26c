import QtQuick
import Qorvan

// A screen's alert (AlertDialog) made the first time it opens. Until then
// this stands in for it under its objectName: the texts and actions are set
// here, `opened`, `visible` and `contentItem` read through to the alert once
// made. A screen whose alert is seldom shown (the sign-in form's error) then
// loads neither the alert nor the controls it is built of.
//
// With `screenState` set, it answers that screen state's dialog requests for
// its objectName and reports the closing back with the action that closed
// it (-1: closed another way), as an AlertDialog does.
QtObject {
    id: alert
    property string title
    property string message
    property string iconName
    property color iconColor: AppThemes.systemRed
    property var actions: [{ key: "OK", text: qsTr("OK"), isDefault: true }]
    property ScreenState screenState: null
    // The alert's QObject parent (it shows in the window's overlay).
    property QtObject owner: null
    property var made: null
    property int closedBy: -1
    readonly property bool opened: alert.made !== null && alert.made.opened
    readonly property bool visible: alert.made !== null && alert.made.visible
    readonly property Item contentItem: alert.made !== null ? alert.made.contentItem : null
    signal actionTriggered(int index)

    function make() {
        if (alert.made !== null)
            return alert.made
        const component = Qt.createComponent("AlertDialog.qml")
        const made = component.createObject(alert.owner, {
            objectName: alert.objectName,
            title: alert.title,
            message: alert.message,
            iconName: alert.iconName,
            iconColor: alert.iconColor,
            actions: alert.actions
        })
        if (!made) {
            console.warn(component.errorString())
            return null
        }
        // The texts set here later reach the alert.
        made.title = Qt.binding(() => alert.title)
        made.message = Qt.binding(() => alert.message)
        made.iconName = Qt.binding(() => alert.iconName)
        made.iconColor = Qt.binding(() => alert.iconColor)
        made.actions = Qt.binding(() => alert.actions)
        made.actionTriggered.connect(index => {
            alert.closedBy = index
            alert.actionTriggered(index)
        })
        made.closed.connect(() => {
            // (The screen may be going, and this with it.)
            if (alert && alert.screenState)
                alert.screenState.dialogClosed(alert.objectName, alert.closedBy)
        })
        alert.made = made
        return made
    }
    function open() {
        alert.closedBy = -1
        const made = alert.make()
        if (made)
            made.open()
    }
    function close() {
        if (alert.made !== null)
            alert.made.close()
    }

    readonly property Connections fromState: Connections {
        target: alert.screenState
        ignoreUnknownSignals: true
        function onDialogRequested(name, properties) {
            if (name !== alert.objectName)
                return
            for (const key in properties)
                alert[key] = properties[key]
            alert.open()
        }
        function onDialogCloseRequested(name) {
            if (name === alert.objectName)
                alert.close()
        }
    }
}
