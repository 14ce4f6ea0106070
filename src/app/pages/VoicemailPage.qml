import QtQuick
import Palvox.Ui.Browse

BodyFontScope {
    contentItem: VoicemailView {}
}
