import QtQuick
import Palvox.Ui
import Palvox.Services

// The company directory with live presence, and the address book's contacts below it, under
// one search field. Calls go out through `dial`: an entry on its extension, a contact on its
// only number or on the number chosen in a dialog.
//
// Not `ComponentBehavior: Bound`: on Qt 6.4 a ListView cannot create a bound footer or section
// header. It reads nothing global: the screen (DirectoryScreen) or a test hands it the two filters and
// the directory's state, and answers its signals.
Rectangle {
    id: root

    // The directory's entries, searched; the view sets its query.
    required property DirectoryFilter entries
    // The address book's contacts, searched; the view sets its query.
    required property ContactFilter contacts
    required property bool hasDirectory
    // The last failed load's text; empty after a successful one.
    required property string loadError
    // Whether the address book is read (the app's own setting and a service that answers).
    required property bool contactsAuthorized
    // Whether the user lets the app read the address book (the setting in the settings window).
    required property bool contactsEnabled

    // The search text as typed.
    property alias query: searchField.text
    // The contact whose numbers the dialog offers: { name, numbers }; null while closed.
    property var choosing: null
    // The dialog of NumberChoice.qml, made the first time a contact's numbers are offered.
    property var numberChoice: null

    readonly property bool showsList: hasDirectory
    // The address book's row in place of its contacts: switched off or not read.
    readonly property bool showsContactsPrompt: !contactsAuthorized && query === ""
    readonly property bool showsError: !hasDirectory && loadError !== ""
    // Nothing found: not even the signed-in user, who is never listed.
    readonly property bool showsNoResults: showsList && query !== "" && entries.count === 0
                                           && !entries.excludedMatches

    // A load of the directory, when the screen is shown and on each retry.
    signal reload()
    signal dial(string number)
    // The address book is switched off: the settings where reading it is switched on.
    signal contactsSettingsRequested()
    // The address book is switched on but was not read: read it again.
    signal contactsRequested()

    color: Theme.background
    Component.onCompleted: reload()
    onChoosingChanged: {
        if (choosing) {
            if (!numberChoice)
                makeNumberChoice();
            if (numberChoice) {
                numberChoice.contact = choosing;
                numberChoice.open();
            }
        } else if (numberChoice) {
            numberChoice.close();
        }
    }

    function makeNumberChoice() {
        const component = Qt.createComponent(Qt.resolvedUrl("NumberChoice.qml"));
        if (component.status !== Component.Ready) {
            console.warn(component.errorString());
            return;
        }
        numberChoice = component.createObject(root);
        numberChoice.numberChosen.connect(root.dialNumber);
        numberChoice.closed.connect(() => {
            // Closed as the view goes: nothing left to clear.
            if (root)
                root.choosing = null;
        });
    }

    Binding {
        target: root.entries
        property: "query"
        value: root.query
    }
    Binding {
        target: root.contacts
        property: "query"
        value: root.query
    }

    // Every number leaves the view as dialable text; one that is not dialable is not called.
    function dialNumber(text: string) {
        const number = Format.dialable(text);
        if (number !== "")
            root.dial(number);
    }

    function callContact(name: string, numbers: list<string>) {
        if (numbers.length === 1)
            root.dialNumber(numbers[0]);
        else if (numbers.length > 1)
            root.choosing = { name: name, numbers: numbers };
    }

    function sectionTitle(section: string): string {
        switch (section) {
        case "people": return qsTr("People");
        case "groups": return qsTr("Groups");
        default: return qsTr("Call flows");
        }
    }

    Shortcut {
        sequence: "Ctrl+F"
        onActivated: searchField.forceActiveFocus()
    }
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        onActivated: root.reload()
    }

    Item {
        id: header
        width: parent.width
        height: 52

        ScreenTitle {
            id: screenTitle
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Directory")
        }

        TextFieldBase {
            id: searchField
            objectName: "searchField"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(260, parent.width - screenTitle.width - 48)
            placeholderText: qsTr("Name or number")
            leftPadding: 30
            focus: true
            Accessible.name: qsTr("Search the directory")
            Keys.onEscapePressed: event => {
                event.accepted = text !== "";
                text = "";
            }

            Icon {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "search"
                color: Theme.textSecondary
            }
        }
    }

    Item {
        id: content
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        SkeletonList {
            objectName: "skeleton"
            anchors.fill: parent
            visible: !root.showsList && !root.showsError
            rows: 8
        }

        // The failure and the offline banner are made when they first come. Their components reach
        // the view by its id: they cannot be bound (see above).
        // qmllint disable unqualified
        MadeWhenShown {
            anchors.fill: parent
            shown: root.showsError
            component: LoadErrorView {
                objectName: "loadError"
                anchors.fill: parent
                message: root.loadError
                onRetry: root.reload()
            }
        }

        MadeWhenShown {
            id: banner
            width: parent.width
            shown: root.showsList && root.loadError !== ""
            component: StaleBanner {
                objectName: "staleBanner"
                width: parent.width
                onRetry: root.reload()
            }
        }
        // qmllint enable unqualified

        ListView {
            id: list
            objectName: "directoryList"
            anchors.top: banner.bottom
            anchors.topMargin: banner.visible ? 8 : 0
            anchors.bottom: parent.bottom
            width: parent.width
            visible: root.showsList
            clip: true
            model: root.showsList ? root.entries : null
            reuseItems: true
            // Rows only for what is on screen: a keystroke that changes the rows binds and lays
            // out the visible ones, not a screenful more kept above and below (scrolling takes
            // rows from the pool instead).
            cacheBuffer: 0
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Directory")

            // One Tab stop for the people and the contacts below them: Tab gives the focus to
            // the row that had it last (the first row shown after a new search), Up and Down
            // (Home, End) move it across both, and Tab goes on past the list. The row with the
            // focus is kept in view, also when the focus comes back after the list scrolled.
            // The entries' rows go by the list's current index; the footer's rows (the
            // contacts, or the prompt in their place) by `footerRow`, which is -1 while the
            // focus is among the entries. The chosen row is given the focus by hand, at once or
            // for when Tab comes: a row the list takes back for another entry (typing reuses
            // rows) keeps no focus for it.
            activeFocusOnTab: true
            property int footerRow: -1
            // The footer's rows: the contacts shown, or the prompt in their place.
            readonly property int contactCount: root.contactsAuthorized ? root.contacts.count : 0
            readonly property int footerCount: contactCount + (root.showsContactsPrompt ? 1 : 0)
            readonly property int rowCount: count + footerCount
            // The footer (its type is not known here): its `rowAt(row)` is a row's item.
            readonly property var footerRows: footerItem

            // The row at `position` over both parts is the chosen one, brought into view, and
            // takes the focus.
            function focusRow(position: int) {
                if (rowCount === 0)
                    return;
                position = Math.max(0, Math.min(position, rowCount - 1));
                let item = null;
                if (position < count) {
                    footerRow = -1;
                    currentIndex = position;
                    positionViewAtIndex(position, ListView.Contain);
                    item = (itemAtIndex(position) as DirectoryRow)?.focusItem ?? null;
                } else {
                    footerRow = position - count;
                    item = footerRows ? footerRows.rowAt(footerRow) : null;
                }
                if (!item)
                    return;
                // While the list has the keyboard the row takes it (from the keys: its ring
                // shows); else it is the row Tab brings the focus to.
                if (!activeFocus)
                    item.focus = true;
                else if (!item.activeFocus)
                    item.forceActiveFocus(Qt.TabFocusReason);
            }
            // Brings a row into view: the chosen row as the focus comes back, and each row of
            // the footer as it takes the focus.
            function showRow(item: Item) {
                const top = item.mapToItem(list, 0, 0).y;
                if (top < 0)
                    contentY += top;
                else if (top + item.height > height)
                    contentY += top + item.height - height;
            }
            // Where the focus is, over both parts.
            readonly property int focusedRow: footerRow >= 0 ? count + footerRow
                                                             : Math.max(currentIndex, 0)

            onFooterCountChanged: {
                if (footerRow >= footerCount)
                    footerRow = footerCount - 1;
            }
            // A new search shows other rows: the first of them is the chosen one. Once the
            // entries have been searched (the contacts may follow; a row of theirs made anew
            // holds no focus, and the focus then comes to the first row as below).
            Connections {
                target: root.entries
                function onQueryChanged() {
                    list.footerRow = -1;
                    list.forceLayout();
                    list.focusRow(0);
                }
            }
            onActiveFocusChanged: {
                if (!activeFocus)
                    return;
                // Tab came to the row chosen last, or a click to a row: it keeps the focus.
                const item = Window.activeFocusItem;
                if (item && item !== list && item.visible) {
                    showRow(item);
                    return;
                }
                // The focus came to the list itself, or to a row it put aside: with no row to
                // take it, the list keeps it.
                if (rowCount === 0 && item && item !== list)
                    item.focus = false;
                focusRow(count === 0 && footerRow < 0 ? count : focusedRow);
            }
            Keys.onPressed: event => {
                switch (event.key) {
                case Qt.Key_Up: focusRow(focusedRow - 1); break;
                case Qt.Key_Down: focusRow(focusedRow + 1); break;
                case Qt.Key_Home: focusRow(0); break;
                case Qt.Key_End: focusRow(rowCount - 1); break;
                default: return;
                }
                event.accepted = true;
            }

            // The components below reach the view by its id: they cannot be bound (see above).
            // qmllint disable unqualified
            section.property: "section"
            section.delegate: Rectangle {
                id: sectionHeader
                required property string section
                width: ListView.view.width
                height: 30
                color: Theme.background
                RowSectionHeader {
                    x: 16
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    title: root.sectionTitle(sectionHeader.section)
                }
            }

            delegate: DirectoryRow {
                id: entryRow
                required property int index
                width: ListView.view.width
                onCall: {
                    list.focusRow(entryRow.index);
                    root.dialNumber(entryRow.extension);
                }
            }

            footer: Column {
                id: contactsPart
                width: ListView.view.width

                // The item of the footer's row `row`: a contact, or the prompt after them.
                function rowAt(row: int): Item {
                    return row < contactRows.count ? contactRows.itemAt(row) : promptButton;
                }

                Rectangle {
                    width: parent.width
                    height: 30
                    color: Theme.background
                    visible: root.contactsAuthorized && root.contacts.count > 0
                    RowSectionHeader {
                        x: 16
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 6
                        title: qsTr("Contacts")
                    }
                }

                Repeater {
                    id: contactRows
                    model: root.contactsAuthorized ? root.contacts : null

                    delegate: Rectangle {
                        id: contactRow
                        required property int index
                        required property string personId
                        required property string name
                        required property string subtitle
                        required property var numbers
                        required property var thumbnail
                        required property bool hasThumbnail

                        width: contactsPart.width
                        implicitHeight: contactCallable.implicitHeight
                        color: Theme.card
                        // The focus given to the row is the callable part's.
                        onActiveFocusChanged: {
                            if (activeFocus)
                                contactCallable.forceActiveFocus(Qt.TabFocusReason);
                        }

                        CallableRow {
                            id: contactCallable
                            objectName: "contact-" + contactRow.personId
                            anchors.fill: parent
                            // The list is the Tab stop (see above).
                            activeFocusOnTab: false
                            onActiveFocusChanged: {
                                if (activeFocus)
                                    list.showRow(contactCallable);
                            }
                            Accessible.description: qsTr("Calls %1").arg(contactRow.name)
                            onCall: {
                                list.focusRow(list.count + contactRow.index);
                                root.callContact(contactRow.name, contactRow.numbers);
                            }

                            ListRow {
                                title: contactRow.name
                                subtitle: contactRow.subtitle
                                leading: Avatar {
                                    name: contactRow.name
                                    image: contactRow.hasThumbnail ? contactRow.thumbnail : undefined
                                    size: 40
                                }
                            }
                        }
                    }
                }

                // Without the address book: one row that leads to the setting that reads it, or,
                // with the setting on, reads the address book again.
                Rectangle {
                    width: parent.width
                    implicitHeight: promptButton.implicitHeight
                    height: visible ? implicitHeight : 0
                    visible: root.showsContactsPrompt
                    color: Theme.card

                    ButtonBase {
                        id: promptButton
                        objectName: "contactsPrompt"
                        anchors.fill: parent
                        implicitHeight: promptRow.implicitHeight
                        // A row of the list, which is the Tab stop (see above). Focus from
                        // the keys shows its ring.
                        activeFocusOnTab: false
                        onActiveFocusChanged: {
                            if (activeFocus) {
                                // Also when a click gave it the focus: the keys go on from here.
                                list.footerRow = list.contactCount;
                                list.showRow(promptButton);
                            }
                        }
                        focusOnPress: true
                        text: root.contactsEnabled ? qsTr("Show contacts")
                                                   : qsTr("Allow contacts in Settings")
                        Accessible.description: qsTr("Names and photos stay on this computer.")
                        onClicked: {
                            if (root.contactsEnabled)
                                root.contactsRequested();
                            else
                                root.contactsSettingsRequested();
                        }
                        Keys.onReturnPressed: promptButton.clicked()
                        Keys.onEnterPressed: promptButton.clicked()

                        Rectangle {
                            anchors.fill: parent
                            color: "transparent"
                            border.width: promptButton.visualFocus ? Theme.focusRing : 0
                            border.color: Theme.accent
                            radius: Theme.radiusSmall
                        }

                        ListRow {
                            id: promptRow
                            anchors.fill: parent
                            title: promptButton.text
                            subtitle: qsTr("Names and photos stay on this computer.")
                            leading: RowIcon { iconName: "add-contacts" }
                        }
                    }
                }
            }
        }

        // qmllint enable unqualified
        ListScrollBar {
            flickable: list
        }

        Column {
            objectName: "noResults"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 320)
            visible: root.showsNoResults
            spacing: 6
            Accessible.role: Accessible.StaticText
            Accessible.name: noResultsTitle.text

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 32
                name: "search"
                color: Theme.textSecondary
            }
            Text {
                id: noResultsTitle
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                // Laid out only while shown, not at every keystroke that finds something.
                text: root.showsNoResults ? qsTr("No Results for “%1”").arg(root.query) : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font: Theme.headline
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Check the spelling or try a new search.")
                color: Theme.textSecondary
                font: Theme.callout
            }
        }
    }
}
