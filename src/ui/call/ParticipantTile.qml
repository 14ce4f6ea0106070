pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Ui.Call

// One conference participant: the picture with a ring while they talk and a badge while they
// are muted, "You" or their name, and the quality of their line. It asks for the host's menu
// (Mute or Unmute, Remove from conference) on a right click, on Return, Space or the menu key
// while it has the focus, and on its accessibility Press action; the conference view decides
// whether there is one and shows it.
Item {
    id: root

    required property string participantId
    required property string displayName
    required property bool isMe
    required property bool muted
    required property bool talking
    required property bool hasQuality
    required property int qualityLevel
    required property var avatar

    property real size: 44
    // The host's actions are offered on this tile.
    property bool actionsOffered: false
    // Where the menu opens, below the picture.
    readonly property point menuAt: Qt.point(picture.x + column.x,
                                             picture.y + picture.height)

    readonly property string label: root.isMe ? qsTr("You") : root.displayName

    signal menuRequested()

    function openMenu() {
        if (root.actionsOffered)
            root.menuRequested();
    }

    implicitWidth: Math.max(root.size + 8, nameRow.implicitWidth)
    implicitHeight: column.implicitHeight
    Accessible.role: root.actionsOffered ? Accessible.Button : Accessible.StaticText
    Accessible.name: root.label
    Accessible.description: root.muted && root.talking ? qsTr("Muted, Talking")
                            : root.muted ? qsTr("Muted") : root.talking ? qsTr("Talking") : ""
    Accessible.selected: root.talking
    Accessible.focusable: true
    Accessible.onPressAction: root.openMenu()
    Keys.onReturnPressed: root.openMenu()
    Keys.onEnterPressed: root.openMenu()
    Keys.onSpacePressed: root.openMenu()
    Keys.onMenuPressed: root.openMenu()

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6

        Item {
            id: picture
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.size
            height: root.size

            Avatar {
                anchors.fill: parent
                name: root.displayName
                remote: root.avatar
                size: root.size
            }

            Rectangle {
                objectName: "talkingRing"
                anchors.centerIn: parent
                width: root.size + 8
                height: root.size + 8
                radius: 11
                color: "transparent"
                border.width: 3
                border.color: Theme.accent
                opacity: root.talking ? 1 : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: 150
                        easing.type: Easing.OutQuad
                    }
                }
            }

            Rectangle {
                objectName: "mutedBadge"
                visible: root.muted
                x: parent.width - width / 2 + 5 - 10
                y: parent.height - height / 2 + 5 - 10
                width: 20
                height: 20
                radius: Theme.radiusLarge
                color: Theme.red
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Muted")

                Icon {
                    anchors.centerIn: parent
                    width: 11
                    height: 11
                    name: "mic-off"
                    color: Theme.onTint
                }
            }

            Rectangle {
                anchors.fill: parent
                anchors.margins: -6
                radius: 13
                color: "transparent"
                border.width: root.activeFocus ? Theme.focusRing : 0
                border.color: Theme.textSecondary
            }
        }

        Row {
            id: nameRow
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 3

            Text {
                objectName: "name"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(root.size + 30, 60))
                text: root.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textPrimary
                font: Theme.footnote
            }

            // The live feed's levels (good, fair, poor) are the bars' own, in the same order.
            QualityBars {
                objectName: "quality"
                anchors.verticalCenter: parent.verticalCenter
                level: root.hasQuality ? root.qualityLevel : CallStats.Unknown
                size: 10
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        enabled: root.actionsOffered
        onClicked: root.openMenu()
    }
}
