import QtQuick
import Qorvan

// The hub: brand and sign-out, the welcome banner, the three feature cards and
// the tab bar; the first visit on a device also shows a short welcome popup.
// Built of QtQuick items alone, as the sign-in screen before it: its popup
// and question (files of their own, made when first shown) bring the
// controls with them.
FocusScope {
    id: page
    objectName: "homeScreen"

    readonly property color accent: AppThemes.primary
    readonly property color grey: AppThemes.grey

    Rectangle {
        anchors.fill: parent
        color: AppThemes.pageBackground
    }

    HomeScreenState {
        id: homeState
    }
    Component.onCompleted: {
        if (homeState.welcomeDue())
            Qt.createComponent("WelcomePopup.qml").createObject(page, {
                screenState: homeState,
                title: qsTr("🎉 Welcome to Velmora!"),
                message: qsTr("Your journey to professional driving starts here. Access premium tutorials and practice tests.")
            })
        homeState.initState()
        bannerIntro.start()
    }

    NavigationBar {
        id: bar
        z: 1
        anchors.left: parent.left
        anchors.right: parent.right
        light: true
        title: "Velmora"
        trailing: [
            Pressable {
                id: exitButton
                objectName: "exitButton"
                text: qsTr("Exit")
                implicitHeight: Math.max(32, exitRow.implicitHeight + 6)
                implicitWidth: exitRow.implicitWidth + 20
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: page.signOut()
                Keys.onReturnPressed: page.signOut()
                Keys.onEnterPressed: page.signOut()
                onClicked: page.signOut()
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: exitButton.down ? "#E5E5EA" : "#F2F2F7"
                    border.width: exitButton.visualFocus ? 2 : 1
                    border.color: exitButton.visualFocus ? AppThemes.primary : AppThemes.lightGrey
                }
                Item {
                    anchors.fill: parent
                    Row {
                        id: exitRow
                        anchors.centerIn: parent
                        spacing: 4
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "exit_to_app"
                            size: 18
                            color: AppThemes.text
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: exitButton.text
                            font.pixelSize: AppThemes.fontSize(14)
                            font.weight: Font.Medium
                            color: AppThemes.text
                        }
                    }
                }
            }
        ]
    }

    // Banner, cards and tab bar stacked by anchors: no layout module on
    // the way to the hub.
    Item {
        anchors.fill: parent
        anchors.topMargin: bar.height

        // Header banner: the text block fades in and slides up once, when the
        // screen is first built.
        Item {
            id: banner
            objectName: "homeBanner"
            anchors.left: parent.left
            anchors.right: parent.right
            implicitHeight: bannerText.implicitHeight + 48
            clip: true
            // Rounded bottom corners only: the top ones lie outside the clip.
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: -radius
                radius: 24
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Qt.rgba(0x1E / 255, 0x88 / 255, 0xE5 / 255, 0.12) }
                    GradientStop { position: 1.0; color: Qt.rgba(0x1E / 255, 0x88 / 255, 0xE5 / 255, 0.03) }
                }
            }

            property real t: 0
            NumberAnimation {
                id: bannerIntro
                target: banner
                property: "t"
                from: 0
                to: 1
                duration: 1000
                easing.type: Easing.Linear
            }

            Column {
                id: bannerText
                objectName: "homeBannerText"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: AppThemes.sideMargin(banner.width, 24)
                anchors.rightMargin: AppThemes.sideMargin(banner.width, 24)
                spacing: 8
                opacity: banner.t
                transform: Translate { y: (1 - banner.t) * 20 }

                Row {
                    width: parent.width
                    spacing: 10
                    Icon {
                        id: bannerIcon
                        y: Math.round((parent.height - height) / 2)
                        name: "directions_car"
                        size: 30
                        color: page.accent
                    }
                    Text {
                        y: Math.round((parent.height - height) / 2)
                        width: parent.width - bannerIcon.width - parent.spacing
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: qsTr("Start Your Journey")
                        color: page.accent
                        font.pixelSize: AppThemes.fontSize(26)
                        font.bold: true
                        wrapMode: Text.WordWrap
                    }
                }
                Text {
                    width: parent.width
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: qsTr("Master the road with expert guidance and real practice tests")
                    color: page.grey
                    font.pixelSize: AppThemes.fontSize(15)
                    wrapMode: Text.WordWrap
                }
            }
        }

        ListView {
            id: cards
            objectName: "featureCards"
            anchors.top: banner.bottom
            anchors.bottom: tabBar.top
            anchors.left: parent.left
            anchors.right: parent.right
            clip: true
            spacing: 16
            topMargin: 20
            bottomMargin: 20
            leftMargin: 20
            rightMargin: 20
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Features")
            model: [
                { title: qsTr("Learning Tutorials"), subtitle: qsTr("Access comprehensive driving tutorials and lessons"), icon: "menu_book", route: "/tutorials" },
                { title: qsTr("Practice Tests"), subtitle: qsTr("Test your knowledge with our practice exams"), icon: "fact_check", route: "/exams" },
                { title: qsTr("My Attempts"), subtitle: qsTr("View your previous exam results and progress"), icon: "bar_chart", route: "/attempts" }
            ]
            delegate: Card {
                id: card
                required property var modelData
                required property int index
                objectName: "featureCard:" + card.modelData.route
                // At the readable width, centred (content x 0 lies at leftMargin).
                width: Math.min(ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin, AppThemes.readableWidth)
                x: (ListView.view.width - width) / 2 - ListView.view.leftMargin
                tappable: true
                listIndex: card.index
                name: card.modelData.title
                // The attempts that wait to be sent, on the card that leads to them.
                readonly property int waiting: card.modelData.route === "/attempts" ? homeState.waitingAttempts : 0
                spokenDescription: card.waiting > 0
                    ? card.modelData.subtitle + ". " + qsTr("%n attempt(s) waiting to be sent", "", card.waiting)
                    : card.modelData.subtitle
                onClicked: homeState.openFeature(card.modelData.route)

                Row {
                    width: parent.width
                    spacing: 14
                    Rectangle {
                        id: cardIcon
                        y: Math.round((parent.height - height) / 2)
                        implicitWidth: 52
                        implicitHeight: 52
                        radius: 14
                        color: Qt.rgba(0x1E / 255, 0x88 / 255, 0xE5 / 255, 0.12)
                        Icon {
                            anchors.centerIn: parent
                            name: card.modelData.icon
                            size: 28
                            color: page.accent
                        }
                    }
                    Column {
                        y: Math.round((parent.height - height) / 2)
                        // What the icon, the badge (when shown) and the chevron leave.
                        width: parent.width - cardIcon.width - chevron.width - 2 * parent.spacing
                            - (card.waiting > 0 ? badge.width + parent.spacing : 0)
                        spacing: 4
                        Text {
                            width: parent.width
                            text: card.modelData.title
                            color: page.accent
                            font.pixelSize: AppThemes.fontSize(17)
                            font.weight: Font.Medium
                            wrapMode: Text.WordWrap
                        }
                        Text {
                            width: parent.width
                            text: card.modelData.subtitle
                            color: page.grey
                            font.pixelSize: AppThemes.fontSize(14)
                            wrapMode: Text.WordWrap
                        }
                    }
                    Rectangle {
                        id: badge
                        y: Math.round((parent.height - height) / 2)
                        objectName: "waitingBadge"
                        visible: card.waiting > 0
                        implicitWidth: Math.max(implicitHeight, badgeText.implicitWidth + 12)
                        width: Math.ceil(implicitWidth)
                        implicitHeight: Math.max(24, badgeText.implicitHeight + 4)
                        radius: height / 2
                        color: AppThemes.systemRed
                        Text {
                            id: badgeText
                            objectName: "waitingBadgeText"
                            anchors.centerIn: parent
                            text: card.waiting
                            color: "white"
                            font.pixelSize: AppThemes.fontSize(13)
                            font.weight: Font.DemiBold
                            Accessible.ignored: true
                        }
                    }
                    Icon {
                        id: chevron
                        y: Math.round((parent.height - height) / 2)
                        name: "chevron_right"
                        size: 24
                        color: "#C7C7CC"
                    }
                }
            }
        }

        // Bottom tab bar.
        Rectangle {
            id: tabBar
            objectName: "tabBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            implicitHeight: Math.max(64, tabRow.tabsHeight + 1)
            color: "white"
            Accessible.role: Accessible.PageTabList
            Accessible.name: qsTr("Tabs")
            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 1
                color: AppThemes.lightGrey
            }
            Row {
                id: tabRow
                // The tabs share the row in proportion to their own widths,
                // on whole pixels, as a row layout of filling tabs would.
                readonly property var tabs: {
                    const found = []
                    for (let i = 0; i < children.length; ++i) {
                        if (children[i] !== tabRepeater)
                            found.push(children[i])
                    }
                    return found
                }
                readonly property real tabsHeight: tabs.reduce((h, tab) => Math.max(h, Math.ceil(tab.implicitHeight)), 0)
                readonly property var tabWidths: {
                    const wanted = tabs.map(tab => Math.ceil(tab.implicitWidth))
                    const sum = wanted.reduce((a, b) => a + b, 0)
                    if (sum <= 0)
                        return wanted
                    // Short of room, the larger ones give up more.
                    const shares = sum <= width ? wanted
                        : wanted.map(w => w * Math.pow(width / sum, w / sum))
                    const shareSum = shares.reduce((a, b) => a + b, 0)
                    const widths = []
                    let start = 0
                    let end = 0
                    for (let i = 0; i < shares.length; ++i) {
                        end += shares[i] * width / shareSum
                        widths.push(Math.round(end) - Math.round(start))
                        start = end
                    }
                    return widths
                }
                anchors.fill: parent
                anchors.topMargin: 1
                anchors.leftMargin: AppThemes.sideMargin(parent.width, 0)
                anchors.rightMargin: AppThemes.sideMargin(parent.width, 0)
                spacing: 0
                Repeater {
                    id: tabRepeater
                    model: [
                        { key: "Home", label: qsTr("Home"), icon: "home" },
                        { key: "Tutorials", label: qsTr("Tutorials"), icon: "menu_book" },
                        { key: "Exams", label: qsTr("Exams"), icon: "description" },
                        { key: "About", label: qsTr("About"), icon: "info" }
                    ]
                    delegate: Pressable {
                        id: tab
                        required property var modelData
                        required property int index
                        readonly property bool selected: homeState.selectedIndex === tab.index
                        readonly property color tint: tab.selected ? page.accent : page.grey
                        objectName: "tab:" + tab.modelData.key
                        width: tab.index < tabRow.tabWidths.length ? tabRow.tabWidths[tab.index] : implicitWidth
                        height: tabRow.height
                        implicitWidth: tabContent.implicitWidth
                        implicitHeight: tabContent.implicitHeight + 6
                        text: tab.modelData.label
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.PageTab
                        Accessible.name: tab.text
                        Accessible.selected: tab.selected
                        Accessible.onPressAction: homeState.selectTab(tab.index)
                        Keys.onReturnPressed: homeState.selectTab(tab.index)
                        Keys.onEnterPressed: homeState.selectTab(tab.index)
                        onClicked: homeState.selectTab(tab.index)
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: 4
                            radius: 8
                            color: "transparent"
                            border.width: tab.visualFocus ? 2 : 0
                            border.color: page.accent
                        }
                        Column {
                            id: tabContent
                            anchors.fill: parent
                            spacing: 2
                            topPadding: 8
                            opacity: tab.down ? 0.5 : 1
                            Icon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: tab.modelData.icon
                                size: 26
                                color: tab.tint
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: tab.text
                                color: tab.tint
                                font.pixelSize: AppThemes.fontSize(11)
                                font.weight: tab.selected ? Font.DemiBold : Font.Normal
                            }
                        }
                    }
                }
            }
        }
    }

    // "Exit" while attempts wait to be sent: they would go with the session.
    // Made when "Exit" is first used.
    function signOut() {
        signOutQuestion.make()
        homeState.signOut()
    }
    DialogOnDemand {
        id: signOutQuestion
        name: "signOutDialog"
        screenState: homeState
        owner: page
        // A file, not a type named here: the alert's controls load with it.
        source: Qt.resolvedUrl("../widgets/AlertDialog.qml")
        properties: ({
            objectName: "signOutDialog",
            iconName: "",
            actions: [{ text: qsTr("Cancel"), isDefault: true }, { text: qsTr("Discard and Sign Out"), destructive: true }],
            screenState: homeState
        })
    }

    // The one-time welcome popup, made only on the visit that shows it.
}
