import QtQuick
import Palvox.Ui

// A settings row's value as text (`value: SettingsValue { text: ... }`), in the footnote style
// unless given another, and read by a screen reader as the text it shows.
Text {
    font: Theme.footnote
    color: Theme.textSecondary
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
