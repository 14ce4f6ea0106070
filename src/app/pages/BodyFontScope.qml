import QtQuick
import QtQuick.Templates as T
import Palvox.Ui

// Around a screen that uses Qt Quick Controls: the body font its controls inherit (controls take
// theirs from the nearest control around them). The main window itself is no control, so that
// a screen without them (Recents) loads no Qt Quick Controls.
T.Control {
    font: Theme.body
    padding: 0
    // The screen's own focus within the section's loader, as when it stood there alone.
    focus: true
}
