import QtQuick
import Palvox.Ui
import Palvox.Ui.Call
import Palvox.Test.Values

// The held-call strip with a merge target, without one, and with a bare number too long for it.
Rectangle {
    width: 420
    height: column.implicitHeight + 24
    color: Theme.card

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        HeldCallStrip {
            width: parent.width
            call: CallValues.call({ "remote": "201", "hasRemoteName": true, "remoteName": "Ada Lovelace" })
            canMerge: true
        }

        HeldCallStrip {
            width: parent.width
            call: CallValues.call({ "remote": "+49 30 1234567", "hasRemoteName": false, "remoteName": "" })
        }

        HeldCallStrip {
            width: parent.width
            call: CallValues.call({ "remote": "", "hasRemoteName": true,
                    "remoteName": "Bartholomew Featherstonehaugh-Montgomery of the Long Name" })
            canMerge: true
        }
    }
}
