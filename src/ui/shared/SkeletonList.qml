pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui

// Pulsing placeholder rows shown while a list's first load runs; `rows` of them while it is
// visible, none while it is hidden.
Rectangle {
    id: root

    property int rows: 8

    color: Theme.card
    clip: true
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Loading")

    Column {
        id: list
        objectName: "skeletonRows"
        width: parent.width

        SequentialAnimation on opacity {
            loops: Animation.Infinite
            running: root.visible
            NumberAnimation { from: 1.0; to: 0.45; duration: 900; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.45; to: 1.0; duration: 900; easing.type: Easing.InOutQuad }
        }

        // Made only while shown: a list screen opened with rows to show (kept from the last
        // run) builds none, and a list that loaded keeps no hidden rows with their drawn bars.
        Repeater {
            model: root.visible ? Math.max(0, root.rows) : 0

            ListRow {
                required property int index

                width: list.width
                title: index % 3 === 0 ? "Placeholder name" : "Name here"
                subtitle: "101 \u00b7 2:34"
                redacted: true
                Accessible.ignored: true
                leading: Rectangle {
                    radius: Theme.radius
                    color: Theme.fill
                }
                trailing: RedactableText {
                    text: qsTr("Yesterday")
                    redacted: true
                    color: "transparent"
                    font: Theme.footnote
                }
            }
        }
    }
}
