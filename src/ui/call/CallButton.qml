import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// The round call control of the call window: an icon on a disc and, when it has a title, the
// title as a caption below. A tint (red to end, green to answer) colours the disc; `active`
// is the switched-on look (accent disc) of Mute, Keypad, Hold and Transfer.
AbstractButton {
    id: root

    // Caption and spoken name; empty: no caption (the mini bar), then `accessibleName` speaks.
    property string title
    // Words a screen reader says; never the icon's name.
    property string accessibleName: title
    property string iconName
    // No tint while transparent.
    property color tint: "transparent"
    property bool active: false
    property real size: 44

    readonly property bool tinted: tint.a > 0

    implicitWidth: Math.max(size, caption.implicitWidth)
    implicitHeight: size + (title.length > 0 ? 5 + caption.implicitHeight : 0)
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.4
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    ToolTip.visible: hovered && title.length === 0 && accessibleName.length > 0
    ToolTip.delay: 600
    ToolTip.text: accessibleName

    // Disc and caption are plain children: the control's deferred items cannot carry ids.
    background: null
    contentItem: null

    Rectangle {
        id: disc
        objectName: "disc"
        width: root.size
        height: root.size
        radius: width / 2
        anchors.horizontalCenter: parent.horizontalCenter
        readonly property color base: root.tinted ? root.tint : root.active ? Theme.accent : Theme.fill
        color: root.down ? Qt.darker(base, 1.15) : root.hovered ? Qt.lighter(base, 1.06) : base
        border.width: root.visualFocus ? 2 : 0
        border.color: root.tinted || root.active ? Theme.textPrimary : Theme.accent

        Icon {
            objectName: "icon"
            anchors.centerIn: parent
            width: Math.round(root.size * 0.36)
            height: width
            name: root.iconName
            color: root.tinted || root.active ? "white" : Theme.textPrimary
        }
    }

    Text {
        id: caption
        objectName: "caption"
        anchors.top: disc.bottom
        anchors.topMargin: 5
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.title.length > 0
        text: root.title
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 10
    }
}
