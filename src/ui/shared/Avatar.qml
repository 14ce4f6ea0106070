pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui

// A person's square tile: their picture when the bytes decode, else their initials on a tinted
// square. Corner radius 8 at every size, never a circle.
Item {
    id: root

    // The display name the initials come from (or the bare number).
    required property string name
    // Picture bytes the caller already holds (a contact's photo); absent when undefined.
    property var image
    // The server's picture reference; whoever fetches it puts the bytes into `loaded`.
    property var remote
    // Bytes fetched for `remote`; the previous picture stays until new bytes arrive.
    property var loaded
    property real size: 40

    readonly property bool showsPicture: picture.valid

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    AvatarPicture {
        id: picture
        anchors.fill: parent
        radius: 8
        // Given bytes win, also when they do not decode: then the initials show.
        bytes: root.image !== undefined && root.image !== null ? root.image
                                                               : (root.loaded ?? new ArrayBuffer(0))
        visible: valid
    }

    Rectangle {
        anchors.fill: parent
        visible: !picture.valid
        radius: 8
        color: Theme.alpha(Theme.accent, 0.12)

        Text {
            objectName: "initials"
            anchors.centerIn: parent
            text: Format.initials(root.name)
            color: Theme.accent
            font.family: Theme.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: Format.initialsSize(root.size)
        }
    }
}
