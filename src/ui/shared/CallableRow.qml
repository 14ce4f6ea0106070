pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui

// Wraps a row (usually a ListRow) so it can place a call: a double-click, the context menu's
// "Call", Return while the row has focus, the accessibility Press action, or the round call
// button. The screen decides what
// calling means (`call`) and whether it is possible now (`callEnabled`).
FocusScope {
    id: root

    // Named apart from Item.enabled so a row that cannot call still takes the screen's clicks.
    property bool callEnabled: true
    // Keeps the call button, disabled, while the row cannot call (else it is hidden).
    property bool keepsCallButton: false
    // Set by the screen while the call this row started is being set up.
    property bool calling: false
    // The row shown; laid over the whole width, with room kept for the call button.
    default property Item content
    // The call button's distance from the right edge, and its accessible name.
    property real callButtonMargin: 16
    // The row's own opaque colour under the call button, when it has one (see IconButton).
    property color backdrop: "transparent"
    property string callLabel: qsTr("Call")
    // The Menu of RowMenu.qml, made by openMenu(); none until then.
    property QtObject contextMenu: null
    // The menu's font: a popup takes none from the items around it, so the main window's rows
    // give it the body font here; unset, it is the one the window gives its popups.
    property font menuFont

    signal call()

    implicitWidth: content ? content.implicitWidth : 0
    implicitHeight: content ? content.implicitHeight : 40
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: content ? content.Accessible.name : ""
    // Also where a list is the Tab stop and its current row takes the focus within it.
    Accessible.focusable: true
    // A screen reader's "activate" does what Return does.
    Accessible.onPressAction: root.requestCall()

    function requestCall() {
        if (callEnabled)
            call();
    }

    // The context menu is made on the row's first right-click: a list does not carry a menu in
    // every row it draws, nor loads Qt Quick Controls for it.
    function openMenu() {
        if (!contextMenu) {
            const component = Qt.createComponent(Qt.resolvedUrl("RowMenu.qml"));
            if (component.status !== Component.Ready) {
                console.warn(component.errorString());
                return;
            }
            contextMenu = component.createObject(root, { font: root.menuFont });
            contextMenu.callChosen.connect(root.requestCall);
        }
        contextMenu.popup();
    }

    onContentChanged: {
        if (content) {
            content.parent = root;
            content.anchors.fill = root;
        }
    }

    Binding {
        when: root.content !== null && "trailingReserve" in root.content
        target: root.content
        property: "trailingReserve"
        value: callButton.visible ? callButton.width + 10 : 0
    }

    Keys.onReturnPressed: root.requestCall()
    Keys.onEnterPressed: root.requestCall()

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                root.requestCall();
        }
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton && root.callEnabled)
                root.openMenu();
        }
    }

    // The focus ring, made when the row first takes keyboard focus: a list's rows, which mostly
    // never do, carry none.
    property Item focusRing: null
    onActiveFocusChanged: {
        if (activeFocus && !focusRing)
            focusRing = focusRingComponent.createObject(root);
    }

    Component {
        id: focusRingComponent

        // Beneath the call button and the row's content.
        Rectangle {
            z: -1
            anchors.fill: parent
            visible: root.activeFocus
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
            radius: Theme.radiusSmall
        }
    }

    // `busy` is set by the screen while the call this row started is being set up, so the
    // spinner never stays on a row whose press placed no call.
    IconButton {
        id: callButton
        objectName: "callButton"
        visible: root.callEnabled || root.keepsCallButton
        enabled: root.callEnabled
        anchors.right: parent.right
        anchors.rightMargin: root.callButtonMargin
        anchors.verticalCenter: parent.verticalCenter
        iconName: "phone"
        glyphSize: 13
        tint: Theme.alpha(Theme.green, 0.12)
        hoverTint: Theme.green
        ink: Theme.green
        hoverInk: Theme.onTint
        focusFills: true
        backdrop: root.backdrop
        busy: root.calling
        text: root.callLabel
        // Return on the row calls: the button is for the pointer (and a screen reader's
        // Press), not a Tab stop of its own in every row of a list.
        activeFocusOnTab: false
        onClicked: root.requestCall()
    }
}
