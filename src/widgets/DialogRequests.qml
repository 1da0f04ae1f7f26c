import QtQuick
import QtQuick.Templates as T
import Qorvan

// Ties a popup to the dialog requests of its screen state: a request for the
// popup's objectName sets the given properties and opens it, a close request
// closes it, and its closing is reported back with `closedBy`, the action that
// closed it (-1: closed another way).
QtObject {
    id: requests
    required property T.Popup popup
    property ScreenState screenState: null
    property int closedBy: -1

    readonly property Connections fromState: Connections {
        target: requests.screenState
        ignoreUnknownSignals: true
        function onDialogRequested(name, properties) {
            if (name !== requests.popup.objectName)
                return
            for (const key in properties)
                requests.popup[key] = properties[key]
            requests.closedBy = -1
            requests.popup.open()
        }
        function onDialogCloseRequested(name) {
            if (name === requests.popup.objectName)
                requests.popup.close()
        }
    }

    readonly property Connections fromPopup: Connections {
        target: requests.popup
        function onClosed() {
            if (requests.screenState)
                requests.screenState.dialogClosed(requests.popup.objectName, requests.closedBy)
        }
    }
}
