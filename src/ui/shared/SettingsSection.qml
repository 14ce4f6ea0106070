import QtQuick
import Palvox.Ui

// One group of the settings form: an optional header, its rows on a card, an optional footer.
// A Text of Qt Quick is nothing to a screen reader until it is given a role and a name: the
// header, the footer and the rows' texts (SettingsRow, SettingsValue) carry theirs.
Column {
    id: root

    property string header
    property string footer
    default property alias rows: card.data

    spacing: 6

    Text {
        objectName: "header"
        visible: root.header !== ""
        leftPadding: 12
        text: root.header
        font: Theme.footnote
        color: Theme.textSecondary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        width: root.width
        height: card.implicitHeight
        radius: Theme.radiusLarge
        color: Theme.card

        Column {
            id: card
            width: parent.width
        }
    }

    Text {
        objectName: "footer"
        visible: root.footer !== ""
        width: root.width
        leftPadding: 12
        rightPadding: 12
        wrapMode: Text.Wrap
        text: root.footer
        font: Theme.footnote
        color: Theme.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
