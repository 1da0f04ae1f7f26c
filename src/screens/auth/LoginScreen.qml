import QtQuick
import Qorvan

// Sign-in with the phone number and the 6-digit token issued by the school.
// Built of QtQuick items alone, as the splash before it and the hub after
// it: the controls' libraries and style load with the first screen that
// needs them (the error alert, made when first shown, is one).
FocusScope {
    id: page
    objectName: "loginScreen"
    // Through the preloaded images' reader, which names the format: read as
    // plain qrc pictures, the first one loads every image plugin (Qt Svg and
    // the PDF plugin among them) to ask whether it is theirs, and they stay.
    property url logoSource: "image://preloaded/assets/images/logo.png"
    property url makerLogoSource: "image://preloaded/assets/images/quendrel.png"

    Rectangle {
        anchors.fill: parent
        color: AppThemes.pageBackground
    }

    NavigationBar {
        id: bar
        z: 1
        anchors.left: parent.left
        anchors.right: parent.right
        title: qsTr("Login")
    }

    LoginScreenState {
        id: state
        phoneNumber: phoneField.text
        token: tokenField.text
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: bar.height
        contentWidth: width
        contentHeight: form.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollMark {
            flickable: scroller
        }

        // The readable column of ReadableColumn, built of positioners: the
        // way to the hub needs no layout module. Margins above and below
        // are the wrapping items' own.
        Column {
            id: form
            x: AppThemes.sideMargin(parent.width, 24)
            y: 24
            width: parent.width - 2 * x
            spacing: 16

            Item {
                width: parent.width
                height: loginLogo.height + 8 + 16
                AppLogo {
                    id: loginLogo
                    y: 8
                    x: Math.round((parent.width - width) / 2)
                    name: "loginLogo"
                    source: page.logoSource
                }
            }

            AppTextField {
                id: phoneField
                objectName: "loginPhoneField"
                width: parent.width
                placeholderText: qsTr("Phone number")
                inputMethodHints: Qt.ImhDialableCharactersOnly
                focus: true
                onAccepted: tokenField.forceActiveFocus()
            }

            AppTextField {
                id: tokenField
                objectName: "loginTokenField"
                width: parent.width
                placeholderText: qsTr("6-digit token")
                inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                obscured: true
                onAccepted: if (!AuthProvider.isLoading) state.login()
            }

            // While signing in, the spinner takes the button's place, so a
            // second sign-in cannot start.
            Item {
                width: parent.width
                implicitHeight: 8 + 50
                FilledButton {
                    objectName: "loginButton"
                    anchors.fill: parent
                    anchors.topMargin: 8
                    visible: !AuthProvider.isLoading
                    text: qsTr("Login")
                    onClicked: state.login()
                }
                ActivityIndicator {
                    objectName: "loginBusyIndicator"
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: 4
                    running: AuthProvider.isLoading
                    color: AppThemes.primary
                    size: 28
                }
            }

            PlainButton {
                objectName: "createAccountButton"
                x: Math.round((parent.width - width) / 2)
                width: Math.ceil(implicitWidth)
                text: qsTr("Create New Account")
                onClicked: state.createNewAccount()
            }

            Item {
                width: parent.width
                height: poweredByRow.height + 24
                Row {
                    id: poweredByRow
                    objectName: "poweredByRow"
                    y: 24
                    x: Math.round((parent.width - width) / 2)
                    spacing: 6
                    Text {
                        y: Math.round((parent.height - height) / 2)
                        width: Math.ceil(implicitWidth)
                        text: qsTr("Powered by ")
                        color: "#9E9E9E"
                        font.pixelSize: AppThemes.fontSize(12)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Item {
                        y: Math.round((parent.height - height) / 2)
                        implicitWidth: makerLogo.status === Image.Error ? makerFallback.implicitWidth : 24
                        implicitHeight: 24
                        Image {
                            id: makerLogo
                            objectName: "makerLogo"
                            anchors.fill: parent
                            source: page.makerLogoSource
                            sourceSize.width: 48
                            sourceSize.height: 48
                            fillMode: Image.PreserveAspectFit
                            smooth: true
                            // Shown as it is only where shader effects cannot run.
                            visible: status === Image.Ready && makerLogo.GraphicsInfo.api === GraphicsInfo.Software
                            opacity: 0.5
                            Accessible.role: Accessible.Graphic
                            Accessible.name: "Quendrel Technologies"
                            Accessible.ignored: !visible
                        }
                        // The maker's logo in grey, partly transparent, where shader effects run.
                        Loader {
                            anchors.fill: parent
                            active: makerLogo.status === Image.Ready && AppThemes.shaderEffects(makerLogo.GraphicsInfo.api)
                            source: "MakerLogoTint.qml"
                            onLoaded: item.source = makerLogo
                        }
                        Text {
                            id: makerFallback
                            objectName: "makerLogoFallback"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: makerLogo.status === Image.Error
                            text: "Quendrel"
                            color: "#9E9E9E"
                            font.pixelSize: AppThemes.fontSize(12)
                            font.bold: true
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: !visible
                        }
                    }
                }
            }
        }
    }

    AlertOnDemand {
        id: errorDialog
        objectName: "loginErrorDialog"
        title: qsTr("Login Error")
        iconName: "error"
        iconColor: AppThemes.systemRed
        actions: [{ key: "OK", text: qsTr("OK"), isDefault: false }]
        screenState: state
        owner: page
    }
}
