import QtQuick
import Palvox.Ui
import Palvox.Ui.App

// Stand-ins for the screens that are not built yet, one Component each. Declared apart from
// RootView on purpose: Qt 6.4's Loader cannot make a Component declared in a file with
// `pragma ComponentBehavior: Bound`, so Components handed to RootView come from files
// without it.
QtObject {
    readonly property Component login: Component {
        ScreenPlaceholder { title: qsTr("Sign in"); iconName: "person" }
    }
    readonly property Component recents: Component {
        ScreenPlaceholder { title: qsTr("Recents"); iconName: "recents" }
    }
    readonly property Component directory: Component {
        ScreenPlaceholder { title: qsTr("Directory"); iconName: "directory" }
    }
    readonly property Component keypad: Component {
        ScreenPlaceholder { title: qsTr("Keypad"); iconName: "keypad" }
    }
    readonly property Component voicemail: Component {
        ScreenPlaceholder { title: qsTr("Voicemail"); iconName: "voicemail" }
    }
    readonly property Component queues: Component {
        ScreenPlaceholder { title: qsTr("Queues"); iconName: "queues" }
    }
    readonly property Component registrationBadge: Component {
        Icon { implicitWidth: 16; implicitHeight: 16; name: "phone"; color: Theme.textSecondary }
    }
}
