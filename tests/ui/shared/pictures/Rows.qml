import QtQuick
import Palvox.Ui

// The row family as the lists use it: pictures and initials, icons, dates, pills, a row whose
// call is being set up, one that cannot call, and a title too long for its row.
Rectangle {
    id: scene
    width: 460
    height: column.implicitHeight + 16
    color: Theme.card

    property var portrait

    Component.onCompleted: {
        // qmllint disable unqualified
        const request = new XMLHttpRequest();
        // qmllint enable unqualified
        request.open("GET", Qt.resolvedUrl("../data/portrait.png"), false);
        request.responseType = "arraybuffer";
        request.send();
        portrait = request.response;
    }

    Column {
        id: column
        y: 8
        width: parent.width

        RowSectionHeader { x: 16; title: "TODAY" }

        ListRow {
            width: column.width
            title: "Ada Lovelace"
            subtitle: "Incoming · 2:34"
            subtitleIcon: "phone-incoming"
            leading: Avatar { name: "Ada Lovelace"; image: scene.portrait }
            trailing: RowDate { date: new Date() }
        }

        ListRow {
            width: column.width
            title: "Grace Hopper"
            titleColor: Theme.red
            emphasized: true
            subtitle: "Missed"
            subtitleIcon: "phone-missed"
            leading: Avatar { name: "Grace Hopper" }
            trailing: RowDate { date: new Date(Date.now() - 86400000) }
        }

        CallableRow {
            width: column.width
            ListRow {
                title: "Linus Example"
                subtitle: "Sales"
                leading: Avatar { name: "Linus Example" }
                trailing: ExtensionPill { text: "204" }
            }
        }

        CallableRow {
            width: column.width
            calling: true
            ListRow {
                title: "Margaret Hamilton"
                subtitle: "Calling…"
                leading: Avatar { name: "Margaret Hamilton" }
                trailing: ExtensionPill { text: "311" }
            }
        }

        CallableRow {
            width: column.width
            callEnabled: false
            ListRow {
                title: "+49 30 1234567"
                subtitle: "Not registered"
                leading: Avatar { name: "+49 30 1234567" }
            }
        }

        RowSectionHeader { x: 16; topPadding: 8; title: "GROUPS AND CALL FLOWS" }

        ListRow {
            width: column.width
            title: "Support team"
            subtitle: "Group"
            leading: RowIcon { iconName: "group" }
            trailing: ExtensionPill { text: "600" }
        }

        ListRow {
            width: column.width
            title: "After-hours routing for the main number and every branch office"
            subtitle: "Call flow with a very long description that does not fit"
            leading: RowIcon { iconName: "call-flow" }
            trailing: RowDate { date: new Date(2026, 0, 5) }
            separatorVisible: false
        }
    }
}
