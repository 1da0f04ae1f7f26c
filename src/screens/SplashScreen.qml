import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// The brand for a moment, then the login or the home screen.
Page {
    id: page
    objectName: "splashScreen"
    property url logoSource: "qrc:/assets/images/logo.png"

    background: Rectangle { color: "white" }

    SplashScreenState {
        id: state
    }
    Component.onCompleted: state.start()

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 24

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 150
            implicitHeight: 150
            radius: width / 2
            color: Qt.rgba(0x1E / 255, 0x88 / 255, 0xE5 / 255, 0.1)

            AppLogo {
                anchors.centerIn: parent
                width: 100
                height: 100
                name: "splashLogo"
                source: page.logoSource
                fallbackSize: 80
            }
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Velmora"
            color: AppThemes.primary
            font.pixelSize: 36
            font.bold: true
            font.letterSpacing: 0.5
        }

        ActivityIndicator {
            objectName: "splashSpinner"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            color: AppThemes.primary
            size: 28
        }
    }
}
