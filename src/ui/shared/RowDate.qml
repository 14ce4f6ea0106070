import QtQuick
import Palvox.Ui

// The relative day of a call or message at a row's trailing edge.
Text {
    required property date date

    text: Format.dayLabel(date)
    textFormat: Text.PlainText
    font: Theme.footnote
    color: Theme.textSecondary
}
