pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

// The agents of a queue as chips: a dot in the state's colour and the name ("You" for the
// signed-in user). The chips sit in one row; when they do not fit, the row scrolls sideways.
Flickable {
    id: root

    // The board's agents in board order: { userId, name, state }.
    required property var agents
    // The signed-in user's id; "" while none is known.
    property string me: ""

    function dotColor(state: string): color {
        switch (QueueText.agentStateColor(state)) {
        case "green": return Theme.green;
        case "orange": return Theme.orange;
        case "red": return Theme.red;
        case "purple": return Theme.purple;
        default: return Theme.alpha(Theme.muted, 0.6);
        }
    }

    implicitHeight: chips.implicitHeight
    contentWidth: chips.implicitWidth
    contentHeight: chips.implicitHeight
    flickableDirection: Flickable.HorizontalFlick
    interactive: contentWidth > width
    boundsBehavior: Flickable.StopAtBounds
    clip: interactive
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Agents")

    Row {
        id: chips
        spacing: 6

        Repeater {
            model: root.agents

            Rectangle {
                id: chip

                required property var modelData
                readonly property string label: QueueText.agentStateLabel(modelData.state)

                objectName: "agent-" + modelData.userId
                width: chipRow.implicitWidth + 16
                height: chipRow.implicitHeight + 8
                radius: height / 2
                color: Theme.fill
                Accessible.role: Accessible.StaticText
                Accessible.name: nameText.text
                Accessible.description: label

                // The state, in the main window's tool tip with its body font.
                HoverToolTip {
                    text: chip.label
                }

                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 5

                    Rectangle {
                        objectName: "dot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: root.dotColor(chip.modelData.state)
                    }

                    Text {
                        id: nameText
                        objectName: "name"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.me !== "" && root.me === chip.modelData.userId ? qsTr("You")
                                                                                   : chip.modelData.name
                        color: Theme.textPrimary
                        font: Theme.footnote
                        maximumLineCount: 1
                    }
                }
            }
        }
    }
}
