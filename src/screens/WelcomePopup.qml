import QtQuick
import QtQuick.Controls
import Qorvan

// The hub's one-time welcome popup: no buttons, takes no input, and the
// barrier around it takes no taps; it closes by itself (its screen state
// asks). A file of its own, made only on the visit that shows it, so that
// the hub itself needs no controls. The hub gives its texts.
Popup {
    id: welcome
    property ScreenState screenState: null
    property string title
    property string message
    property color accent: AppThemes.primary
    property color grey: AppThemes.grey
    objectName: "welcomePopup"
    parent: Overlay.overlay
    // A popup takes its font from the window, which has none to give.
    font.pixelSize: AppThemes.fontSize(15)
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 320, 340)
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 28
    DialogRequests {
        popup: welcome
        screenState: welcome.screenState
    }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 400 }
            NumberAnimation { property: "scale"; from: 0; to: 1; duration: 400; easing.type: Easing.OutBack }
        }
    }
    exit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 400 }
            NumberAnimation { property: "scale"; from: 1; to: 0; duration: 400; easing.type: Easing.InBack }
        }
    }

    background: Item {
        Loader {
            anchors.fill: popupSurface
            active: AppThemes.shaderEffects(popupSurface.GraphicsInfo.api)
            source: "WelcomeGlow.qml"
            onLoaded: item.surfaceRadius = popupSurface.radius
        }
        Rectangle {
            id: popupSurface
            anchors.fill: parent
            radius: 24
            color: "white"
        }
    }

    // Positioners, not layouts: the hub's way needs no layout module.
    contentItem: Column {
        spacing: 16
        Accessible.role: Accessible.AlertMessage
        Accessible.name: welcome.title
        Rectangle {
            x: Math.round((parent.width - width) / 2)
            implicitWidth: 96
            implicitHeight: 96
            radius: 48
            color: Qt.rgba(0x1E / 255, 0x88 / 255, 0xE5 / 255, 0.12)
            Icon {
                anchors.centerIn: parent
                name: "directions_car"
                size: 56
                color: welcome.accent
            }
        }
        Label {
            objectName: "welcomeTitle"
            width: parent.width
            text: welcome.title
            color: welcome.accent
            font.pixelSize: AppThemes.fontSize(22)
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Label {
            width: parent.width
            text: welcome.message
            color: welcome.grey
            font.pixelSize: AppThemes.fontSize(15)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }
}
