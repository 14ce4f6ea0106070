import QtQuick
import Palvox.Ui
import Palvox.Ui.Call

// The call window: CallWindows opens it for each new call and closes it when none is left.
// No title bar; it floats while it shows the mini bar. Never restored: it starts hidden at every
// launch, at the screen's top right.
//
// Its size is always its content's. A window manager honours the size hints, so the hints must
// allow a new size before the window asks for it: fit() first widens them to take both the old
// and the new size, then resizes, then pins them to the new size (the user cannot resize it).
Window {
    id: window
    objectName: "call"
    title: qsTr("Call")
    transientParent: null
    visible: false
    flags: Qt.Window | Qt.FramelessWindowHint | (view.miniBar ? Qt.WindowStaysOnTopHint : 0)
    color: Theme.background
    x: Screen.virtualX + Screen.desktopAvailableWidth - 380 - 24
    y: Screen.virtualY + 48

    readonly property alias view: view
    // The content's size in whole pixels; the window follows it.
    readonly property size contentSize: Qt.size(Math.ceil(view.implicitWidth),
                                                Math.ceil(view.implicitHeight))

    onContentSizeChanged: fit()
    Component.onCompleted: fit()

    function fit() {
        const w = contentSize.width;
        const h = contentSize.height;
        maximumWidth = Math.max(maximumWidth, w);
        maximumHeight = Math.max(maximumHeight, h);
        minimumWidth = Math.min(minimumWidth, w);
        minimumHeight = Math.min(minimumHeight, h);
        width = w;
        height = h;
        minimumWidth = w;
        minimumHeight = h;
        maximumWidth = w;
        maximumHeight = h;
    }

    MacCallView {
        id: view
        anchors.fill: parent
    }
}
