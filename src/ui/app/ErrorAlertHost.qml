import QtQuick

// Holds a window's error alert (ErrorAlert.qml) over the item it fills: shown while `message`
// holds a text. The alert is a Qt Quick Controls popup, made for the first message and kept;
// until then nothing of Qt Quick Controls is loaded.
Item {
    id: root

    property string message

    // OK acknowledged the message shown.
    signal acknowledged()

    property var alert: null
    onMessageChanged: make()
    Component.onCompleted: make()

    function make() {
        if (message === "" || alert)
            return;
        const component = Qt.createComponent(Qt.resolvedUrl("ErrorAlert.qml"));
        if (component.status !== Component.Ready) {
            console.warn(component.errorString());
            return;
        }
        alert = component.createObject(root, {
            objectName: "errorAlert",
            message: Qt.binding(() => root.message)
        });
        alert.acknowledged.connect(root.acknowledged);
    }
}
