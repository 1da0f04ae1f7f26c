import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qorvan

// About the app and the company that made it: constants only.
Page {
    id: page
    objectName: "aboutScreen"
    property url logoSource: "qrc:/assets/images/logo.png"

    readonly property color accent: AppThemes.primary
    readonly property color grey: AppThemes.grey

    background: Rectangle { color: AppThemes.pageBackground }

    header: NavigationBar {
        light: true
        title: qsTr("About Us")
        showBack: true
        backText: ""
        onBackClicked: Router.go("/home")
    }

    component Heading: Label {
        Layout.fillWidth: true
        Layout.topMargin: 12
        color: AppThemes.primary
        font.pixelSize: AppThemes.fontSize(18)
        font.weight: Font.DemiBold
        wrapMode: Text.WordWrap
    }

    // One row of the expertise list.
    component AppFeature: RowLayout {
        property alias label: featureLabel.text
        property alias icon: featureIcon.name
        Layout.fillWidth: true
        spacing: 12
        Icon {
            id: featureIcon
            size: 22
            color: AppThemes.primary
        }
        Label {
            id: featureLabel
            Layout.fillWidth: true
            color: AppThemes.grey
            font.pixelSize: AppThemes.fontSize(15)
            wrapMode: Text.WordWrap
        }
    }

    Flickable {
        id: scroller
        objectName: "aboutScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollIndicator.vertical: ScrollIndicator {}

        ReadableColumn {
            id: content
            y: 24
            spacing: 10

            AppLogo {
                Layout.alignment: Qt.AlignHCenter
                name: "aboutLogo"
                source: page.logoSource
                fallbackIcon: "help"
                fallbackSize: 100
                fallbackColor: page.accent
            }

            Label {
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: "Quendrel Technologies"
                color: page.accent
                font.pixelSize: AppThemes.fontSize(26)
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "makerDescription"
                Layout.fillWidth: true
                text: AppSettings.makerDescription
                color: page.grey
                font.pixelSize: AppThemes.fontSize(15)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            Heading { text: qsTr("About the Driving School App") }
            Label {
                Layout.fillWidth: true
                text: qsTr("Our Tamberlo Driving School app helps learners master driving safely through interactive tutorials, real practice tests, and progress tracking. Whether you are a beginner or preparing for your driving exam, our app guides you step by step to become a confident driver.")
                color: page.grey
                font.pixelSize: AppThemes.fontSize(15)
                wrapMode: Text.WordWrap
            }

            Heading { text: qsTr("Our Expertise") }
            AppFeature { label: qsTr("Android Mobile Apps"); icon: "smartphone" }
            AppFeature { label: qsTr("iOS Mobile Apps"); icon: "phone_iphone" }
            AppFeature { label: qsTr("School Management Apps"); icon: "apartment" }
            AppFeature { label: qsTr("Web Apps"); icon: "public" }
            AppFeature { label: qsTr("Native Apps"); icon: "layers" }
            AppFeature { label: qsTr("Hybrid Apps"); icon: "apps" }

            Heading { text: qsTr("Contact Us") }
            Label {
                objectName: "makerWebsite"
                Layout.fillWidth: true
                text: AppSettings.makerWebsite
                color: page.accent
                font.pixelSize: AppThemes.fontSize(16)
                font.underline: false
                wrapMode: Text.WrapAnywhere
                // Takes taps, and does nothing with them: it opens and copies nothing.
                TapHandler {}
            }
        }
    }
}
