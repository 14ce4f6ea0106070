import QtQuick
import Palvox.Ui

// The title of a list section; no padding or case change of its own.
Text {
    required property string title

    text: title
    textFormat: Text.PlainText
    color: Theme.textSecondary
    font.family: Theme.fontFamily
    font.weight: Font.DemiBold
    font.pixelSize: Theme.fontSizeFootnote
    Accessible.role: Accessible.Heading
    Accessible.name: title
}
