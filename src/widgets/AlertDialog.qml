import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// The iOS alert: modal over a dimmed page, a tap outside does not close it.
// A title with an optional leading icon, the message, and a row of actions
// (more than two stack vertically); the default action is bold. Each action
// triggers `actionTriggered(index)`; the dialog closes itself first unless
// `closeOnAction` is false. For assistive technology the whole alert is one
// dialog named by its title, holding the message and the action buttons.
//
// `extraContent` holds items shown under the message (an outcome's figures).
//
// With `screenState` set, the alert answers that screen state's dialog
// requests for its objectName (properties set, then opened; or closed), and
// reports its closing back with the action that closed it.
Dialog {
    id: dialog
    property string message
    property string iconName
    property color iconColor: AppThemes.systemRed
    property int iconSize: 24
    property alias extraContent: extraSlot.data
    // [{ key: "OK", text: qsTr("OK"), isDefault: true, destructive: false }, ...]
    // The key names the action's button ("alertAction_" + key) in every
    // language; without one, the text does.
    property var actions: [{ key: "OK", text: qsTr("OK"), isDefault: true }]
    property bool closeOnAction: true
    property alias screenState: requests.screenState
    signal actionTriggered(int index)

    DialogRequests {
        id: requests
        popup: dialog
    }

    parent: Overlay.overlay
    // A popup takes its font from the window, which has none to give.
    font.pixelSize: AppThemes.fontSize(15)
    anchors.centerIn: parent
    // Wider with larger text, as far as the window allows.
    width: Math.min(300 * AppThemes.textScale, parent ? parent.width - 48 : 300)
    // No taller than the window either: the message scrolls instead.
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    header: null
    footer: null

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }

    // The default action, else the last one: the keyboard lands on it when
    // the alert opens, so that Return or Space answers it as a tap would, and
    // Escape triggers it wherever the focus is.
    readonly property int defaultIndex: {
        let index = dialog.actions.length - 1
        for (let i = 0; i < dialog.actions.length; ++i) {
            if (dialog.actions[i].isDefault)
                index = i
        }
        return index
    }
    onOpened: {
        const button = actionRepeater.itemAt(dialog.defaultIndex)
        if (button)
            button.forceActiveFocus(Qt.PopupFocusReason)
    }
    function scrollMessage(step: int, event: KeyEvent) {
        event.accepted = messageArea.interactive
        if (!messageArea.interactive)
            return
        const end = messageArea.contentHeight - messageArea.height
        messageArea.contentY = Math.max(0, Math.min(end, messageArea.contentY + step * alertMessage.font.pixelSize * 3))
    }
    Shortcut {
        sequence: "Esc"
        enabled: dialog.opened
        onActivated: {
            const button = actionRepeater.itemAt(dialog.defaultIndex)
            if (button)
                button.clicked()
        }
    }

    enter: Transition {
        NumberAnimation { property: "scale"; from: 1.15; to: 1; duration: 200; easing.type: Easing.OutCubic }
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 }
    }

    background: Rectangle {
        radius: 14
        color: "#F9F9F9"
    }

    contentItem: ColumnLayout {
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        Accessible.description: dialog.message

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            // A question that is all title still keeps its space above the actions.
            Layout.bottomMargin: !messageArea.visible && !extraSlot.visible ? 20 : 0
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 8
            Icon {
                objectName: "alertIcon"
                visible: dialog.iconName !== ""
                name: dialog.iconName
                color: dialog.iconColor
                size: dialog.iconSize
                Layout.alignment: Qt.AlignVCenter
            }
            Label {
                objectName: "alertTitle"
                // Centred with its icon; wraps only when it must.
                Layout.preferredWidth: Math.min(implicitWidth, dialog.width - 32 - (dialog.iconName !== "" ? dialog.iconSize + 8 : 0))
                text: dialog.title
                font.pixelSize: AppThemes.fontSize(17)
                font.bold: true
                color: "black"
                wrapMode: Text.WordWrap
                horizontalAlignment: dialog.iconName !== "" ? Text.AlignLeft : Text.AlignHCenter
            }
        }

        // The message scrolls when the alert would not fit the window (a
        // long error at large text); the title and actions stay in sight.
        Flickable {
            id: messageArea
            objectName: "alertMessageArea"
            visible: dialog.message !== ""
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 6
            Layout.bottomMargin: extraSlot.visible ? 0 : 20
            implicitHeight: alertMessage.implicitHeight
            contentWidth: width
            contentHeight: alertMessage.implicitHeight
            interactive: contentHeight > height + 0.5
            boundsBehavior: Flickable.StopAtBounds
            clip: interactive
            ScrollBar.vertical: ScrollBar {
                policy: messageArea.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Label {
                id: alertMessage
                objectName: "alertMessage"
                x: 16
                width: messageArea.width - 32
                text: dialog.message
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: AppThemes.fontSize(14)
                color: "black"
            }
        }

        ColumnLayout {
            id: extraSlot
            objectName: "alertExtra"
            visible: children.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.bottomMargin: 20
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 6
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: "#DCDCE0"
        }

        FontMetrics {
            id: actionMetrics
            font.pixelSize: AppThemes.fontSize(17)
            font.weight: Font.DemiBold
        }

        Grid {
            id: actionGrid
            Layout.fillWidth: true
            // One row while every action's name fits its share of the
            // width, as iOS lays them out; else one above the other.
            readonly property bool stacked: dialog.actions.length > 2 || dialog.actions.some(
                action => actionMetrics.advanceWidth(action.text) > dialog.width / Math.max(1, dialog.actions.length) - 16)
            columns: stacked ? 1 : dialog.actions.length
            Repeater {
                id: actionRepeater
                model: dialog.actions
                AbstractButton {
                    id: action
                    required property var modelData
                    required property int index
                    objectName: "alertAction_" + (action.modelData.key ?? action.modelData.text)
                    width: actionGrid.stacked ? actionGrid.width : actionGrid.width / dialog.actions.length
                    implicitHeight: Math.max(46, implicitContentHeight + 12)
                    text: action.modelData.text
                    Accessible.role: Accessible.Button
                    Accessible.name: action.text
                    Accessible.onPressAction: action.clicked()
                    Keys.onReturnPressed: action.clicked()
                    Keys.onEnterPressed: action.clicked()
                    // A message longer than the alert scrolls by the arrows.
                    Keys.onUpPressed: (event) => dialog.scrollMessage(-1, event)
                    Keys.onDownPressed: (event) => dialog.scrollMessage(1, event)
                    onClicked: {
                        requests.closedBy = action.index
                        if (dialog.closeOnAction)
                            dialog.close()
                        dialog.actionTriggered(action.index)
                    }
                    background: Item {
                        Rectangle {
                            anchors.fill: parent
                            anchors.bottomMargin: 0
                            color: action.down ? "#E5E5EA" : "transparent"
                            // The keyboard's ring, inside the action's own area.
                            border.width: action.visualFocus ? 2 : 0
                            border.color: AppThemes.systemBlue
                            // Only the alert's own lower corners are round.
                            radius: 14
                            Rectangle {
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.top: parent.top
                                height: parent.height / 2
                                color: parent.color
                            }
                        }
                        // Hairlines between the actions.
                        Rectangle {
                            visible: !actionGrid.stacked && action.index > 0
                            width: 1
                            height: parent.height
                            color: "#DCDCE0"
                        }
                        Rectangle {
                            visible: actionGrid.stacked && action.index > 0
                            width: parent.width
                            height: 1
                            color: "#DCDCE0"
                        }
                    }
                    contentItem: Label {
                        text: action.text
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: AppThemes.fontSize(17)
                        font.weight: action.modelData.isDefault ? Font.DemiBold : Font.Normal
                        color: action.modelData.destructive ? AppThemes.systemRed : AppThemes.systemBlue
                    }
                }
            }
        }
    }
}
