pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui

// A person's square tile: their picture when the bytes decode, else their initials on a tinted
// square (also while the server's picture loads, and when it cannot be had). Corner radius 8 at
// every size, never a circle.
Item {
    id: root

    // The display name the initials come from (or the bare number).
    required property string name
    // Picture bytes the caller already holds (a contact's photo); absent when undefined.
    property var image
    // The server's picture reference (`url` and `version`: a directory entry's or the user's
    // `avatar`, or a plain object); the tile fetches it through the session's picture cache.
    property var remote
    // Bytes fetched for `remote`; the previous picture stays until new bytes arrive. An alias,
    // read only when asked: the tile takes the bytes from `fetched` itself.
    readonly property alias loaded: fetched.bytes
    property real size: 40
    // A round dot with a ring laid over the tile (a colleague's presence), drawn by the picture
    // with it while there is one (see AvatarPicture): its fill (transparent: none), its ring's
    // colour and width, and where it lies in the tile.
    property color badge: "transparent"
    property color badgeRing: "transparent"
    property real badgeRingWidth: 0
    property rect badgeRect

    readonly property bool showsPicture: picture.valid

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    RemotePicture {
        id: fetched
        reference: root.remote
    }

    AvatarPicture {
        id: picture
        anchors.fill: parent
        radius: Theme.radius
        // Given bytes win, also when they do not decode: then the initials show.
        image: root.image
        remote: fetched
        visible: valid
        badge: root.badge
        badgeRing: root.badgeRing
        badgeRingWidth: root.badgeRingWidth
        badgeRect: root.badgeRect
    }

    Rectangle {
        anchors.fill: parent
        visible: !picture.valid
        radius: Theme.radius
        color: Theme.alpha(Theme.accent, 0.12)

        Text {
            objectName: "initials"
            anchors.centerIn: parent
            // Laid out only while shown: a row reused under a picture sets no text.
            text: picture.valid ? "" : Format.initials(root.name)
            color: Theme.accent
            font.family: Theme.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: Format.initialsSize(root.size)
        }
    }
}
