pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call

// The call on hold behind the one in the foreground: who it is, "On hold", Merge while the two
// calls can be joined, and Swap. The call window places it for Phone.heldCall and answers the
// two requests (Session.calls.requestMerge(), Phone.swap()).
Rectangle {
    id: root

    // The held call (Phone.heldCall): remote, hasRemoteName, remoteName.
    required property phoneActiveCall call
    // Both calls can be merged into a conference (Session.calls.canMerge).
    property bool canMerge: false
    // The held party's picture reference in the directory; undefined: initials.
    property var avatar

    readonly property string displayName: call.hasRemoteName ? call.remoteName : call.remote

    signal mergeRequested()
    signal swapRequested()

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 16
    radius: 14
    color: Theme.alpha(Theme.fill, 0.8)
    border.width: 1
    border.color: Theme.separator

    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("%1, on hold").arg(displayName)

    Row {
        id: row
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: root.width - 24
        spacing: 10

        Avatar {
            anchors.verticalCenter: parent.verticalCenter
            name: root.displayName
            remote: root.avatar
            size: 28
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, row.width - 28 - buttons.width - 2 * row.spacing - 8)

            Text {
                objectName: "name"
                width: parent.width
                text: root.displayName
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: Theme.fontSizeCaption
            }

            Text {
                text: qsTr("On hold")
                color: Theme.textSecondary
                font: Theme.footnote
            }
        }

        Row {
            id: buttons
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacing
            leftPadding: 8

            StripButton {
                objectName: "merge"
                visible: root.canMerge
                text: qsTr("Merge")
                iconName: "merge"
                prominent: true
                onClicked: root.mergeRequested()
            }

            StripButton {
                objectName: "swap"
                text: qsTr("Swap")
                iconName: "swap"
                Accessible.name: qsTr("Swap calls")
                onClicked: root.swapRequested()
            }
        }
    }
}
