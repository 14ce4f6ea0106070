pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

// One queue of the user: its name and waiting summary, the log-in switch, the pause state, the
// callers waiting with their running waits, and the agents. The switch follows the agent state,
// so a refused change springs back when the state does.
Rectangle {
    id: root

    required property string queueId
    required property string name
    // The agent state (the live board's when it lists the user, else the membership's).
    required property bool loggedIn
    required property bool paused
    // The waiting count of the membership list (the board's when there is one).
    required property int waiting
    // QueueText.boardView() of this queue's board; undefined while the live feed has none.
    property var board
    property string me: ""
    // The screen's shared clock in milliseconds since 1970, ticking once a second while anyone
    // waits.
    property real now: Date.now()
    // The part of the card on screen, in the card's own coordinates: only the times there follow
    // the clock. All of it unless the list says otherwise.
    property real shownTop: -Infinity
    property real shownBottom: Infinity

    readonly property var waitingRows: board ? board.waiting : []
    readonly property var agents: board ? board.agents : []
    // What the summary reads of the board, read once for each board rather than at every tick.
    readonly property int boardWaiting: board ? board.waiting.length : -1
    readonly property real earliestStart: board ? board.earliest : NaN

    signal loggedInChangeRequested(bool loggedIn)
    signal pausedChangeRequested(bool paused)

    implicitHeight: column.implicitHeight + 28
    radius: 14
    color: Theme.card
    border.width: 1
    border.color: Theme.separator
    Accessible.role: Accessible.Grouping
    Accessible.name: name

    Column {
        id: column
        x: 14
        y: 14
        width: root.width - 28
        spacing: Theme.spacingWide

        Item {
            width: parent.width
            height: Math.max(titles.implicitHeight, loginSwitch.implicitHeight)

            Column {
                id: titles
                anchors.left: parent.left
                anchors.right: loginSwitch.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    width: parent.width
                    text: root.name
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font: Theme.headline
                }

                Text {
                    objectName: "summary"
                    width: parent.width
                    text: QueueText.summaryAt(root.boardWaiting, root.earliestStart, root.waiting,
                                             summaryTime.now)
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font: Theme.footnote
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text

                    ShownTime {
                        id: summaryTime
                        time: root.now
                        shown: root.shownTop < column.y + titles.y + titles.height
                               && root.shownBottom > column.y + titles.y
                    }
                }
            }

            // The log-in switch: green while logged in. A screen reader meets it as a check box
            // with its checked state, as the app's other switches (ToggleSwitch).
            ButtonBase {
                id: loginSwitch
                objectName: "loginSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                // The track with 6 px around it, so the titles beside it keep their width.
                implicitWidth: 54
                implicitHeight: 32
                checkable: true
                focusOnPress: true
                checked: root.loggedIn
                Accessible.role: Accessible.CheckBox
                Accessible.name: qsTr("Logged in to %1").arg(root.name)
                // The switch shows the agent state: a click asks for the change and puts the
                // switch back until the state follows.
                onToggled: {
                    const wanted = checked;
                    checked = Qt.binding(() => root.loggedIn);
                    root.loggedInChangeRequested(wanted);
                }

                // The accessibility Toggle action, called by its name as ToggleSwitch's is.
                function accessibleToggleAction() {
                    click();
                }

                Rectangle {
                    x: 6
                    y: (loginSwitch.height - height) / 2
                    width: 36
                    height: 20
                    radius: Theme.radiusLarge
                    color: loginSwitch.checked ? Theme.green : Theme.alpha(Theme.muted, 0.35)
                    border.width: loginSwitch.visualFocus ? Theme.focusRing : 0
                    border.color: Theme.accent

                    Rectangle {
                        x: loginSwitch.checked ? parent.width - width - 2 : 2
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        radius: Theme.radius
                        color: Theme.onTint
                    }
                }
            }
        }

        Item {
            objectName: "pauseRow"
            visible: root.loggedIn
            width: parent.width
            height: visible ? pauseButton.implicitHeight : 0

            Icon {
                id: pauseIcon
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: root.paused ? "pause" : "check"
                color: root.paused ? Theme.orange : Theme.green
            }

            Text {
                objectName: "pauseText"
                anchors.left: pauseIcon.right
                anchors.leftMargin: 8
                anchors.right: pauseButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: root.paused ? qsTr("Paused: no queue calls") : qsTr("Available for queue calls")
                elide: Text.ElideRight
                color: Theme.textPrimary
                font: Theme.footnote
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            SoftButton {
                id: pauseButton
                objectName: "pauseButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: 26
                text: root.paused ? qsTr("Resume") : qsTr("Pause")
                onClicked: root.pausedChangeRequested(!root.paused)
            }
        }

        Rectangle {
            id: waitingList
            objectName: "waitingList"
            visible: root.waitingRows.length > 0
            width: parent.width
            height: visible ? waitingColumn.implicitHeight + 20 : 0
            radius: Theme.radius
            color: Theme.alpha(Theme.fill, 0.6)

            Column {
                id: waitingColumn
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 6

                Repeater {
                    model: root.waitingRows

                    Item {
                        id: waitingRow

                        required property var modelData
                        required property int index

                        objectName: "waiting-" + index
                        width: waitingColumn.width
                        height: callerText.implicitHeight
                        // Where the row is in the card (its place changes only as rows come or go).
                        readonly property real cardY: column.y + waitingList.y + waitingColumn.y + y
                        // One line for a screen reader: place, caller, to whom it is offered,
                        // how long it waits.
                        Accessible.role: Accessible.StaticText
                        Accessible.name: positionText.text + ". " + callerText.text
                                         + (offeredText.visible && offeredText.text !== ""
                                            ? " " + offeredText.text : "")
                                         + (timerText.text !== "" ? " " + timerText.text : "")

                        Text {
                            id: positionText
                            width: 18
                            horizontalAlignment: Text.AlignRight
                            text: String(waitingRow.modelData.position)
                            color: Theme.textSecondary
                            font: Theme.footnote
                        }

                        Text {
                            id: callerText
                            objectName: "caller"
                            anchors.left: positionText.right
                            anchors.leftMargin: 8
                            anchors.right: trailing.left
                            anchors.rightMargin: 8
                            text: waitingRow.modelData.caller
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.textPrimary
                            font: Theme.footnote
                        }

                        Row {
                            id: trailing
                            anchors.right: parent.right
                            spacing: Theme.spacing

                            Text {
                                id: offeredText
                                objectName: "offeredTo"
                                visible: waitingRow.modelData.offeredTo !== ""
                                text: qsTr("→ %1").arg(waitingRow.modelData.offeredTo)
                                maximumLineCount: 1
                                color: Theme.accent
                                font: Theme.footnote
                            }

                            Text {
                                id: timerText
                                objectName: "timer"
                                visible: waitingRow.modelData.start !== undefined
                                width: Math.max(40, implicitWidth)
                                horizontalAlignment: Text.AlignRight
                                text: visible ? QueueText.elapsed(waitingRow.modelData.start, rowTime.now) : ""
                                color: Theme.textSecondary
                                font: Theme.footnote
                            }
                        }

                        ShownTime {
                            id: rowTime
                            time: root.now
                            shown: waitingRow.cardY + waitingRow.height > root.shownTop
                                   && waitingRow.cardY < root.shownBottom
                        }
                    }
                }
            }
        }

        FlowAgents {
            objectName: "agents"
            visible: root.agents.length > 0
            width: parent.width
            agents: root.agents
            me: root.me
        }
    }
}
