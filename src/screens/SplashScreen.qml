import QtQuick
import Qorvan

// The brand for a moment, then the login or the home screen. The first page
// of every run: drawn with QtQuick alone, so that the first frame needs no
// controls module.
Rectangle {
    id: page
    objectName: "splashScreen"
    property url logoSource: "image://preloaded/assets/images/logo.png"

    color: "white"

    SplashScreenState {
        id: state
    }
    Component.onCompleted: state.start()

    // A plain column: the first frame of the run needs no layout module.
    Column {
        anchors.centerIn: parent
        spacing: 24

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 150
            height: 150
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

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Velmora"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: AppThemes.primary
            font.pixelSize: AppThemes.fontSize(36)
            font.bold: true
            font.letterSpacing: 0.5
        }

        // The spinner sits 8 points further down than the spacing.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: spinner.width
            height: spinner.height + 8
            ActivityIndicator {
                id: spinner
                objectName: "splashSpinner"
                y: 8
                color: AppThemes.primary
                size: 28
            }
        }
    }
}
