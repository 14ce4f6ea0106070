import QtQuick
import Palvox.Ui
import Palvox.Ui.Call

// The call window: CallWindows opens it for each new call and closes it when none is left.
// No title bar; it floats while it shows the mini bar. Never restored: it starts hidden at every
// launch. Each time it opens, the window controller has it placed in the top trailing corner of
// the main window's screen (of the primary screen without one) before it shows; while it is
// open the user may drag it anywhere.
//
// Its size is always its content's. A window manager honours the size hints, so the hints must
// allow a new size before the window asks for it: fit() first widens them to take both the old
// and the new size, then resizes, then pins them to the new size (the user cannot resize it).
// A resize names the window's place as well, and just after the window is mapped Qt's idea of
// that place is still 0,0 for a moment (the window manager has framed it but not yet said
// where): so until the user moves it, a resize names the place the window was put at.
Window {
    id: window
    objectName: "call"
    title: qsTr("Call")
    transientParent: null
    visible: false
    flags: Qt.Window | Qt.FramelessWindowHint | (view.miniBar ? Qt.WindowStaysOnTopHint : 0)
    color: Theme.background

    // The window whose screen the call window opens on.
    property Window anchorWindow: null
    // Where place() last put the window, and whether the user has dragged it since.
    property point placedAt
    property bool movedByUser: false
    readonly property alias view: view
    // The content's size in whole pixels; the window follows it.
    readonly property size contentSize: Qt.size(Math.ceil(view.implicitWidth),
                                                Math.ceil(view.implicitHeight))

    onContentSizeChanged: fit()
    Component.onCompleted: fit()

    // In the corner, for the size the window has now.
    function place() {
        const at = WindowPlacement.topTrailing(anchorWindow, Qt.size(width, height));
        placedAt = at;
        movedByUser = false;
        setGeometry(at.x, at.y, width, height);
    }

    function fit() {
        // Its call gone, a shown window keeps its size until it is dismissed, just after: it
        // would otherwise show as a dot for a moment and be resized twice on its way out.
        if (visible && !view.hasCall)
            return;
        const w = contentSize.width;
        const h = contentSize.height;
        maximumWidth = Math.max(maximumWidth, w);
        maximumHeight = Math.max(maximumHeight, h);
        minimumWidth = Math.min(minimumWidth, w);
        minimumHeight = Math.min(minimumHeight, h);
        if (visible && !movedByUser) {
            setGeometry(placedAt.x, placedAt.y, w, h);
        } else {
            width = w;
            height = h;
        }
        minimumWidth = w;
        minimumHeight = h;
        maximumWidth = w;
        maximumHeight = h;
        // An open window that grew past its screen's edge comes back onto it.
        if (visible && view.hasCall && !WindowPlacement.within(window, anchorWindow))
            place();
    }

    CallView {
        id: view
        anchors.fill: parent
        onMoveStarted: window.movedByUser = true
    }
}
