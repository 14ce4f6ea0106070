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

    // An error shows where the user acted: over the settings while the user works there (of
    // the two windows, it was active last), over this window otherwise, and here again once
    // the settings close.
    property bool settingsActedIn: false
    onActiveChanged: {
        if (active)
            settingsActedIn = false;
    }
    readonly property bool errorsInSettings: settingsWindow !== null && settingsWindow.visible
                                             && settingsActedIn
    Binding {
        target: content.item
        property: "sessionErrorElsewhere"
        value: mainWindow.errorsInSettings
        when: content.item !== null
    }
    Binding {
        target: mainWindow.settingsWindow
        property: "showsErrors"
        value: mainWindow.errorsInSettings
        when: mainWindow.settingsWindow !== null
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
            mainWindow.settingsActedIn = false;
            window.destroy();
        }
        function onActiveChanged() {
            if (mainWindow.settingsWindow && mainWindow.settingsWindow.active)
                mainWindow.settingsActedIn = true;
        }
    }

    function createWindow(name: string): Window {
        if (name === "settings" && !settingsWindow) {
            settingsWindow = make("pages/SettingsWindow.qml", { anchorWindow: mainWindow });
        } else if (name === "call" && !callWindow) {
            // One in the making is finished now.
            if (callMaking)
                callMaking.forceCompletion();
            if (!callWindow)
                callWindow = make("pages/CallPage.qml", { anchorWindow: mainWindow });
        }
        return name === "settings" ? settingsWindow : name === "call" ? callWindow : null;
    }

    // The call window as the first call asks for it: made in the background, its files read on
    // the loader thread and its objects made in slices between frames, so that the call does not
    // hold the app up while the window is made; windowMade then tells the window controller.
    signal windowMade(string name)
    // While the call window is made: its component, then the incubator making it.
    property var callComponent: null
    property var callMaking: null

    function makeLater(name: string) {
        if (name !== "call" || callWindow || callComponent)
            return;
        callComponent = Qt.createComponent(Qt.resolvedUrl("pages/CallPage.qml"),
                                           Component.Asynchronous);
        if (callComponent.status === Component.Loading)
            callComponent.statusChanged.connect(incubateCall);
        else
            incubateCall();
    }

    function incubateCall() {
        const component = callComponent;
        if (!component || component.status === Component.Loading || callMaking)
            return;
        if (callWindow || component.status !== Component.Ready) {
            if (!callWindow)
                console.error(component.errorString());
            callComponent = null;
            return;
        }
        const incubator = component.incubateObject(windowOwner, { anchorWindow: mainWindow });
        const made = () => {
            if (incubator.status === Component.Loading)
                return;
            callMaking = null;
            callComponent = null;
            if (incubator.status !== Component.Ready) {
                console.error("the call window could not be made");
                return;
            }
            if (!callWindow)
                callWindow = incubator.object as Window;
            mainWindow.windowMade("call");
        };
        if (incubator.status === Component.Loading) {
            callMaking = incubator;
            incubator.onStatusChanged = made;
        } else {
            made();
        }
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
