import QtQuick
import Palvox.Ui

// A one-line text field in plain Qt Quick, for the screens that use no Qt Quick Controls: a
// TextInput in the app's rounded frame (the fill colour, the focus ring while it has the focus)
// that shows `placeholderText` while it is empty. It looks and acts as the controls' basic text
// field in that frame did: the same padding and so the same height, the body font, the basic
// style's selection colours, a press that selects and takes the focus, Tab focus, and the
// editing keys and clipboard shortcuts of TextInput; assistive tools see editable text with
// the placeholder as its description. Keys it does not use (Up, Down, Return, Escape) go on to
// the items around it. Something drawn inside the frame (a leading icon) is a child of the
// field, with the padding on its side kept free for it. Its implicit size is its text's (a
// TextInput's is its own): give it a width.
TextInput {
    id: root

    property string placeholderText
    property color placeholderTextColor: Theme.textSecondary

    padding: 6
    leftPadding: padding + 4
    verticalAlignment: TextInput.AlignVCenter
    color: Theme.textPrimary
    font: Theme.body
    selectionColor: Theme.selection
    selectedTextColor: Theme.onSelection
    selectByMouse: true
    activeFocusOnTab: true
    Accessible.description: placeholderText
    Accessible.editable: !readOnly

    // The frame, beneath the text.
    Rectangle {
        z: -1
        anchors.fill: parent
        radius: Theme.radius
        color: Theme.fill
        border.width: root.activeFocus ? Theme.focusRing : 0
        border.color: Theme.accent
    }

    Text {
        id: placeholder
        objectName: "placeholder"
        x: root.leftPadding
        y: root.topPadding
        width: root.width - root.leftPadding - root.rightPadding
        height: root.height - root.topPadding - root.bottomPadding
        text: root.placeholderText
        font: root.font
        color: root.placeholderTextColor
        verticalAlignment: root.verticalAlignment
        elide: Text.ElideRight
        renderType: root.renderType
        visible: root.length === 0 && root.preeditText === ""
                 && (!root.activeFocus || root.horizontalAlignment !== Qt.AlignHCenter)
    }
}
