import QtQuick
import Palvox.Ui.Call

// The call window: CallWindows opens it for each new call and closes it when none is left.
CallWindow {}
