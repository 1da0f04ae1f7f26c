import QtQuick
import Qorvan

// A screen's dialog that is made only when its screen state first asks for it
// (by `name`), so that a page whose dialogs are seldom shown does not carry
// them. The made dialog answers the later requests itself (AlertDialog,
// DialogRequests); the first one is handed on here. The dialog is `dialog`,
// or the file `source` (with `properties`), which a screen of QtQuick items
// names so that the dialog's controls are loaded only with it.
QtObject {
    id: onDemand
    required property string name
    property Component dialog: null
    property url source
    property var properties: ({})
    property ScreenState screenState: null
    // The dialog's QObject parent (it shows in the window's overlay).
    property QtObject owner: null
    property QtObject made: null

    function make() {
        if (onDemand.made === null) {
            const component = onDemand.dialog ?? Qt.createComponent(onDemand.source)
            onDemand.made = component.createObject(onDemand.owner, onDemand.properties)
        }
        return onDemand.made
    }

    readonly property Connections fromState: Connections {
        target: onDemand.screenState
        enabled: onDemand.made === null
        ignoreUnknownSignals: true
        function onDialogRequested(name, properties) {
            if (name !== onDemand.name)
                return
            const popup = onDemand.make()
            if (!popup)
                return
            for (const key in properties)
                popup[key] = properties[key]
            popup.open()
        }
    }
}
