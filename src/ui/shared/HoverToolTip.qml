import QtQuick
import Palvox.Ui

// The tool tip of an item that is no button (an agent's chip, say): put it inside the item with
// the tip's `text`; it fills the item and shows the text in Qt Quick Controls' shared tool tip
// while the pointer rests over it, as ButtonBase does for buttons. The tip's holder
// (ToolTipHost.qml), and with it Qt Quick Controls, is read on the first hover, so a screen full
// of such items loads none of them until the pointer comes.
Item {
    id: root

    property string text

    readonly property bool hovered: hover.hovered
    // The tool tip's holder, made on the first hover.
    property Item host: null

    anchors.fill: parent

    onHoveredChanged: {
        if (!hovered || host || text === "")
            return;
        const component = Qt.createComponent(Qt.resolvedUrl("ToolTipHost.qml"),
                                             Component.Asynchronous);
        const make = () => {
            if (component.status === Component.Error)
                console.warn(component.errorString());
            // The item may have gone while the file was read.
            if (component.status !== Component.Ready || !root || root.host)
                return;
            root.host = component.createObject(root, {
                shown: Qt.binding(() => root.hovered),
                text: Qt.binding(() => root.text)
            }) as Item;
        };
        if (component.status === Component.Loading)
            component.statusChanged.connect(make);
        else
            make();
    }

    HoverHandler {
        id: hover
    }
}
