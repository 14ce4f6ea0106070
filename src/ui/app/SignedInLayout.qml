pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Ui.App

// The main window once signed in: the sidebar of sections beside the chosen section's screen.
// RootView makes it when the session is signed in, so the first frame, drawn while the session
// still loads, neither builds it nor lays out its text.
Item {
    id: signedInLayout
    objectName: "signedInLayout"

    // The root view it is part of: its sections, badges and choice.
    required property RootView view

    // Removes the rows of sections no longer shown and adds those newly shown, in order.
    function updateRows() {
        const shown = view.sidebarSections;
        for (let i = sectionRows.count - 1; i >= 0; --i) {
            const id = sectionRows.get(i).section;
            if (!shown.some(s => s.id === id))
                sectionRows.remove(i);
        }
        for (let i = 0; i < shown.length; ++i) {
            if (i < sectionRows.count && sectionRows.get(i).section === shown[i].id)
                continue;
            sectionRows.insert(i, { section: shown[i].id, title: shown[i].title,
                                    iconName: shown[i].icon });
        }
        showSelected();
    }

    // The list's current row is the selected section's (none while that section has no row):
    // the list gives its current row the keyboard focus, so the row Tab reaches, the one a
    // screen reader is told has the focus and the one Space and Return press are the one lit.
    function showSelected() {
        let at = -1;
        for (let i = 0; i < sectionRows.count; ++i) {
            if (sectionRows.get(i).section === view.section)
                at = i;
        }
        sectionList.currentIndex = at;
    }

    Connections {
        target: signedInLayout.view
        function onSidebarSectionsChanged() {
            signedInLayout.updateRows();
        }
        function onSectionChanged() {
            signedInLayout.showSelected();
        }
    }

    Rectangle {
        id: sidebar
        objectName: "sidebar"
        width: 200
        height: parent.height
        color: Theme.alpha(Theme.fill, 0.7)

        ListView {
            id: sectionList
            objectName: "sectionList"
            anchors.top: parent.top
            anchors.bottom: footer.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 10
            spacing: 2
            interactive: false
            // Reached with Tab, then Up and Down walk the rows; a click leaves the focus
            // where it was, so no ring shows for mouse users.
            activeFocusOnTab: true
            // In step with the sections shown, a row at a time: the Queues row comes (once the
            // user's queues have loaded) or goes without the others being made again.
            model: ListModel {
                id: sectionRows
            }
            Accessible.role: Accessible.PageTabList
            Accessible.name: qsTr("Sections")
            Keys.onUpPressed: signedInLayout.view.step(-1)
            Keys.onDownPressed: signedInLayout.view.step(1)

            delegate: SidebarRow {
                // The section's id; the title and icon name come by name from the row too.
                required property string section

                width: sectionList.width
                objectName: "section-" + section
                badge: signedInLayout.view.badgeFor(section)
                selected: signedInLayout.view.section === section
                focusRing: activeFocus
                onClicked: signedInLayout.view.choose(section)
            }

            Component.onCompleted: signedInLayout.updateRows()
        }

        Item {
            id: footer
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.bottomMargin: 8
            height: 26

            ButtonBase {
                id: badgeLink
                objectName: "badgeSettingsLink"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: badgeLoader.implicitWidth
                implicitHeight: Math.max(26, badgeLoader.implicitHeight)
                focusOnPress: true
                // Named by what it shows, the phone's state: the gear beside it is "Settings".
                readonly property string status: (badgeLoader.item as RegistrationBadge)?.label ?? ""
                Accessible.name: status !== "" ? qsTr("Status: %1").arg(status) : qsTr("Status")
                Accessible.description: qsTr("Opens the settings")
                toolTipText: qsTr("Settings")
                onClicked: signedInLayout.view.settingsRequested()

                Loader {
                    id: badgeLoader
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: signedInLayout.view.registrationBadge
                }
            }

            IconButton {
                objectName: "gearSettingsLink"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: 26
                glyphSize: 15
                cornerRadius: Theme.radiusSmall
                iconName: "settings"
                hoverTint: Theme.alpha(Theme.muted, 0.14)
                ink: Theme.textSecondary
                text: qsTr("Settings")
                onClicked: signedInLayout.view.settingsRequested()
            }
        }

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.separator
        }
    }

    // The chosen section's screen, made anew each time the section changes.
    Loader {
        objectName: "detail"
        anchors.left: sidebar.right
        anchors.right: parent.right
        height: parent.height
        active: signedInLayout.view.signedIn
        sourceComponent: signedInLayout.view.screenFor(signedInLayout.view.section)
    }
}
