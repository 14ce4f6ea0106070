import QtQuick
import Palvox.Ui.Browse

QueuesView {
    width: 720
    height: 480
    memberships: ListModel {}
    boards: []
}
