import QtQuick
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call

// The badge in its four states, and registered with do-not-disturb on.
Rectangle {
    id: scene
    width: 200
    height: column.implicitHeight + 16
    color: Theme.fill

    property phoneRegistration off
    property phoneRegistration registering
    property phoneRegistration registered
    property phoneRegistration failed

    Component.onCompleted: {
        registering.kind = PhoneRegistration.Registering;
        registered.kind = PhoneRegistration.Registered;
        failed.kind = PhoneRegistration.Failed;
        failed.text = "408 Request Timeout";
    }

    Column {
        id: column
        y: 8
        RegistrationBadge { kind: scene.off.kind }
        RegistrationBadge { kind: scene.registering.kind }
        RegistrationBadge { kind: scene.registered.kind }
        RegistrationBadge { kind: scene.failed.kind }
        RegistrationBadge { kind: scene.registered.kind; doNotDisturb: true }
    }
}
