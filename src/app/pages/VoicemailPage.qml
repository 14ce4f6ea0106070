import QtQuick
import Palvox.Ui.Browse

VoicemailView {}
