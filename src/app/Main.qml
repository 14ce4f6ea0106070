import QtQuick

// A plain window: the controls' types are read with the content, after the first frame. The
// content gives its controls and popups the body font (MainContent.qml). Nor does the first frame
// read the app's modules: the start-up gives the window its background colour, which the content
// then keeps following the desktop's.
Window {
    id: mainWindow
    objectName: "main"
    title: "palvox KQ"
    width: 920
    height: 640
    minimumWidth: 640
    minimumHeight: 420
    visible: true

    // Set by the start-up once the first frame is drawn, which shows the background alone (the
    // session is loading then): what the window holds is read and made after it.
    property bool contentShown: false

    Loader {
        id: content
        objectName: "mainContent"
        anchors.fill: parent
        active: mainWindow.contentShown
        source: Qt.resolvedUrl("MainContent.qml")
    }

    Connections {
        target: content.item
        ignoreUnknownSignals: true
        function onSettingsRequested() { mainWindow.openSettings(); }
    }

    // Quits from the main window as from the tray panel.
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: Qt.quit()
    }

    function openSettings() {
        const window = createWindow("settings");
        window.show();
        window.raise();
        window.requestActivate();
    }

    // The settings and call windows are made the first time they are asked for (the first frame
    // shows neither); the window controller asks through here for a window it does not find.
    // The settings window is let go once closed: its content is built anew at each opening
    // anyway, and a hidden window still holds its image and scene.
    property Window settingsWindow: null
    property Window callWindow: null

    // What owns those windows. Never the main window itself: a window that another window
    // owns becomes its native child once that window's own is made anew (as it is when the
    // main window opens again after being closed to the tray), and is then drawn clipped
    // inside it. Each of the app's windows is a top-level window of its own.
    QtObject {
        id: windowOwner
        objectName: "windowOwner"
    }

    Connections {
        target: mainWindow.settingsWindow
        function onVisibleChanged() {
            const window = mainWindow.settingsWindow;
            // Also told while the app quits, once the window is let go.
            if (!window || window.visible)
                return;
            mainWindow.settingsWindow = null;
            window.destroy();
        }
    }

    function createWindow(name: string): Window {
        if (name === "settings" && !settingsWindow)
            settingsWindow = make("pages/SettingsWindow.qml", {});
        else if (name === "call" && !callWindow)
            callWindow = make("pages/CallPage.qml", { anchorWindow: mainWindow });
        return name === "settings" ? settingsWindow : name === "call" ? callWindow : null;
    }

    function make(file: string, properties: var): Window {
        const component = Qt.createComponent(Qt.resolvedUrl(file));
        if (component.status !== Component.Ready) {
            console.error(component.errorString());
            return null;
        }
        return component.createObject(windowOwner, properties) as Window;
    }
}
