import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// Account creation. It does not sign in: the school sends the 6-digit token
// after payment, so the screen also says whom to contact and how to pay.
Page {
    id: page
    objectName: "registerScreen"
    property url logoSource: "qrc:/assets/images/logo.png"

    background: Rectangle { color: AppThemes.pageBackground }

    header: NavigationBar {
        title: qsTr("Register")
    }

    RegisterScreenState {
        id: state
        phoneNumber: phoneField.text
        firstName: firstNameField.text
        lastName: lastNameField.text
        password: passwordField.text
        confirmPassword: confirmField.text
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: form.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollIndicator.vertical: ScrollIndicator {}

        ReadableColumn {
            id: form
            y: 20
            spacing: 14

            AppLogo {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 6
                implicitWidth: 96
                implicitHeight: 96
                name: "registerLogo"
                source: page.logoSource
                fallbackSize: 80
            }

            // The error banner, while there is a message.
            Rectangle {
                objectName: "registerErrorBanner"
                visible: state.errorMessage !== ""
                Accessible.role: Accessible.AlertMessage
                Accessible.name: state.errorMessage
                Layout.fillWidth: true
                implicitHeight: bannerRow.implicitHeight + 24
                radius: 10
                color: "#FFEBEE"
                border.width: 1
                border.color: "#EF9A9A"
                RowLayout {
                    id: bannerRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    Icon {
                        Layout.alignment: Qt.AlignTop
                        name: "error"
                        size: 22
                        color: "#D32F2F"
                    }
                    Label {
                        objectName: "registerErrorText"
                        Layout.fillWidth: true
                        text: state.errorMessage
                        color: "#C62828"
                        font.pixelSize: AppThemes.fontSize(14)
                        wrapMode: Text.WordWrap
                    }
                }
            }

            AppTextField {
                id: phoneField
                objectName: "registerPhoneField"
                Layout.fillWidth: true
                placeholderText: qsTr("Phone number")
                inputMethodHints: Qt.ImhDialableCharactersOnly
                focus: true
                onAccepted: firstNameField.forceActiveFocus()
            }
            AppTextField {
                id: firstNameField
                objectName: "registerFirstNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("First name")
                onAccepted: lastNameField.forceActiveFocus()
            }
            AppTextField {
                id: lastNameField
                objectName: "registerLastNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("Last name")
                onAccepted: passwordField.forceActiveFocus()
            }
            AppTextField {
                id: passwordField
                objectName: "registerPasswordField"
                Layout.fillWidth: true
                placeholderText: qsTr("Password (min 8 characters)")
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                obscured: state.obscurePassword
                onAccepted: confirmField.forceActiveFocus()
                trailing: EyeButton {
                    objectName: "passwordEye"
                    obscured: state.obscurePassword
                    onClicked: state.toggleObscurePassword()
                }
            }
            AppTextField {
                id: confirmField
                objectName: "registerConfirmField"
                Layout.fillWidth: true
                placeholderText: qsTr("Confirm Password")
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                obscured: state.obscureConfirmPassword
                onAccepted: if (!state.isLoading) state.submit()
                trailing: EyeButton {
                    objectName: "confirmPasswordEye"
                    obscured: state.obscureConfirmPassword
                    onClicked: state.toggleObscureConfirmPassword()
                }
            }

            FilledButton {
                objectName: "registerButton"
                Layout.fillWidth: true
                Layout.topMargin: 6
                text: qsTr("Register")
                busy: state.isLoading
                enabled: !state.isLoading
                onClicked: state.submit()
            }

            // Whom to contact for the token and where to pay; not tappable.
            Rectangle {
                objectName: "tokenInfoBox"
                Layout.fillWidth: true
                Layout.topMargin: 6
                implicitHeight: infoColumn.implicitHeight + 32
                radius: 12
                color: "#F2F2F7"
                Accessible.role: Accessible.Grouping
                Accessible.name: qsTr("To Get Your Token")

                ColumnLayout {
                    id: infoColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12

                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: qsTr("To Get Your Token")
                        font.pixelSize: AppThemes.fontSize(16)
                        font.bold: true
                        color: AppThemes.text
                    }
                    ContactRow {
                        Layout.fillWidth: true
                        badgeColor: "#25D366"
                        iconName: "chat"
                        heading: "WhatsApp"
                        number: AppSettings.whatsAppNumber
                        numberObjectName: "whatsAppNumber"
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: "#D8D8DC"
                    }
                    ContactRow {
                        Layout.fillWidth: true
                        badgeColor: "#FF9500"
                        iconName: "monetization_on"
                        heading: qsTr("EcoCash Payment - Qerin")
                        number: AppSettings.ecoCashNumber
                        numberObjectName: "ecoCashNumber"
                    }
                }
            }

            PlainButton {
                objectName: "goToLoginButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: form.width
                text: qsTr("Have admin token? Go to Login")
                onClicked: state.goToLogin()
            }
        }
    }

    AlertDialog {
        id: successDialog
        objectName: "registerSuccessDialog"
        title: qsTr("Registration Successful!")
        iconName: "check_circle"
        iconColor: AppThemes.systemGreen
        message: qsTr("Your account has been created successfully.\n\nPlease complete payment and contact us to receive your 6-digit login token.")
        actions: [{ key: "Go to Login", text: qsTr("Go to Login"), isDefault: true }]
        screenState: state
    }

    component ContactRow: RowLayout {
        id: row
        property color badgeColor
        property string iconName
        property string heading
        property string number
        property string numberObjectName
        spacing: 12
        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: 10
            color: row.badgeColor
            Icon {
                anchors.centerIn: parent
                name: row.iconName
                size: 22
                color: "white"
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: row.heading
                wrapMode: Text.WordWrap
                font.pixelSize: AppThemes.fontSize(15)
                font.weight: Font.DemiBold
                color: AppThemes.text
            }
            Label {
                objectName: row.numberObjectName
                Layout.fillWidth: true
                text: row.number
                wrapMode: Text.WordWrap
                font.pixelSize: AppThemes.fontSize(14)
                color: "#757575"
            }
        }
    }
}
