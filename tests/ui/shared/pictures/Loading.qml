import QtQuick
import Palvox.Ui

// The three loading states side by side: placeholder rows, the failure with nothing saved,
// and the banner over saved rows.
Rectangle {
    width: 1200
    height: 460
    color: Theme.background

    Row {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        SkeletonList {
            width: 380
            height: parent.height
            rows: 8
        }

        Rectangle {
            width: 380
            height: parent.height
            color: Theme.card
            LoadErrorView {
                anchors.fill: parent
                message: "The server did not answer in time."
            }
        }

        Rectangle {
            width: 380
            height: parent.height
            color: Theme.card

            Column {
                width: parent.width
                StaleBanner { width: parent.width }
                ListRow {
                    width: parent.width
                    title: "Ada Lovelace"
                    subtitle: "Incoming · 2:34"
                    subtitleIcon: "phone-incoming"
                    leading: Avatar { name: "Ada Lovelace" }
                    trailing: RowDate { date: new Date(Date.now() - 3 * 86400000) }
                }
                ListRow {
                    width: parent.width
                    title: "Grace Hopper"
                    subtitle: "Outgoing · 0:48"
                    subtitleIcon: "phone-outgoing"
                    leading: Avatar { name: "Grace Hopper" }
                    trailing: RowDate { date: new Date(2026, 10, 2) }
                }
            }
        }
    }
}
