import QtQuick
import Palvox.Ui

// The title at the top of a section of the main window, announced as a heading.
Text {
    color: Theme.textPrimary
    font: Theme.screenTitle
    elide: Text.ElideRight
    maximumLineCount: 1
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
