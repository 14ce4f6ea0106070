pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// The numbers of a contact that has more than one, each a button that calls it, and Cancel. The
// directory makes it the first time it offers a contact's numbers (DirectoryView.choosing):
// the directory screen itself uses no Qt Quick Controls.
Dialog {
    id: numberChoice
    objectName: "numberChoice"

    // The contact offered: { name, numbers }; null while none is.
    property var contact: null

    // A number was chosen; the dialog closes.
    signal numberChosen(string number)

    // A popup takes no font from the items around it: the main window's give it themselves.
    font: Theme.body
    anchors.centerIn: parent
    modal: true
    width: 280
    padding: 16
    topPadding: 4
    title: contact ? contact.name : ""

    background: Rectangle {
        radius: Theme.radiusCard
        color: Theme.card
        border.width: 1
        border.color: Theme.separator
    }

    header: Text {
        text: numberChoice.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        padding: 16
        bottomPadding: 8
        color: Theme.textPrimary
        font: Theme.headline
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Column {
        width: parent.width
        spacing: Theme.spacing

        Repeater {
            model: numberChoice.contact ? numberChoice.contact.numbers : []
            delegate: SoftButton {
                required property string modelData
                objectName: "number-" + modelData
                width: parent.width
                text: modelData
                Accessible.name: qsTr("Call %1").arg(modelData)
                onClicked: {
                    numberChoice.numberChosen(modelData);
                    numberChoice.close();
                }
            }
        }

        SoftButton {
            objectName: "cancelChoice"
            width: parent.width
            text: qsTr("Cancel")
            onClicked: numberChoice.close()
        }
    }
}
