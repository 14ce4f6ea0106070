import QtQuick
import QtTest
import Palvox.Ui

TestCase {
    id: testCase
    name: "Avatar"
    width: 200
    height: 200
    visible: true
    when: windowShown

    property var picture
    readonly property var notAPicture: new Uint8Array([1, 2, 3, 4]).buffer

    Component { id: avatarComponent; Avatar { name: "Sales Desk" } }

    function initTestCase() {
        // The picture comes as bytes, the way a caller hands them to Avatar.
        // qmllint disable unqualified
        const request = new XMLHttpRequest();
        // qmllint enable unqualified
        request.open("GET", Qt.resolvedUrl("data/face.png"), false);
        request.responseType = "arraybuffer";
        request.send();
        picture = request.response;
        verify(picture && picture.byteLength > 0, "test picture");
    }

    function init() {
        failOnWarning(/.?/);
    }

    function test_initials_data() {
        return [
            { tag: "two words", name: "Sales Desk", text: "SD" },
            { tag: "one word, lower case", name: "sales", text: "S" },
            { tag: "hyphen splits", name: "North-East Team", text: "NE" },
            { tag: "three words", name: "Dr. Sales Desk", text: "DS" },
            { tag: "digits split", name: "101 Reception", text: "R" },
            { tag: "phone number", name: "+49 30 1234567", text: "#" },
            { tag: "empty", name: "", text: "#" },
            { tag: "full upper-case mapping", name: "ßen", text: "SS" },
        ];
    }

    function test_initials(data) {
        const avatar = createTemporaryObject(avatarComponent, testCase, { name: data.name });
        compare(findChild(avatar, "initials").text, data.text);
        verify(!avatar.showsPicture);
    }

    function test_sizes_data() {
        return [ { size: 28, font: 9 }, { size: 32, font: 10 }, { size: 40, font: 12 },
                 { size: 56, font: 17 }, { size: 64, font: 20 } ];
    }

    function test_sizes(data) {
        const avatar = createTemporaryObject(avatarComponent, testCase, { size: data.size });
        compare(avatar.width, data.size);
        compare(avatar.height, data.size);
        compare(findChild(avatar, "initials").font.pixelSize, data.font);
    }

    // Server pictures come from the test runner's file-backed source: a file URL names the
    // picture, the bytes arrive a turn of the event loop later.
    function remote(file) {
        return file === undefined ? undefined
                                  : { url: String(Qt.resolvedUrl(file)), version: "1" };
    }

    function test_pictureChoice_data() {
        return [
            { tag: "nothing", image: undefined, remote: undefined, picture: false },
            { tag: "given picture", image: "picture", remote: undefined, picture: true },
            { tag: "server picture", image: undefined, remote: "data/face.png", picture: true },
            { tag: "given bytes that do not decode win over the server's", image: "bad",
              remote: "data/face.png", picture: false },
            { tag: "server bytes that do not decode", image: undefined,
              remote: "tst_Avatar.qml", picture: false },
            { tag: "no picture on the server", image: undefined, remote: "data/missing.png",
              picture: false },
            { tag: "an empty reference", image: undefined, remote: "", picture: false },
        ];
    }

    function bytes(which) {
        return which === "picture" ? picture : which === "bad" ? notAPicture : undefined;
    }

    function test_pictureChoice(data) {
        const avatar = createTemporaryObject(avatarComponent, testCase, {
            image: bytes(data.image),
            remote: data.remote === "" ? { url: "", version: "" } : remote(data.remote)
        });
        // Initials while the server's picture loads.
        if (data.image === undefined)
            verify(!avatar.showsPicture);
        wait(0);
        tryCompare(avatar, "showsPicture", data.picture);
        compare(findChild(avatar, "initials").visible, !data.picture);
    }

    function test_serverPictureStaysUntilReplaced() {
        const avatar = createTemporaryObject(avatarComponent, testCase,
                                             { remote: remote("data/face.png") });
        tryCompare(avatar, "showsPicture", true);
        const first = avatar.loaded;
        avatar.remote = remote("data/portrait.png");
        verify(avatar.showsPicture, "the old picture stays while the new one loads");
        compare(avatar.loaded, first);
        tryVerify(() => avatar.loaded !== first);
        verify(avatar.showsPicture);
        // A picture that cannot be had falls back to the initials.
        avatar.remote = remote("data/missing.png");
        tryCompare(avatar, "showsPicture", false);
        avatar.remote = undefined;
        verify(!avatar.showsPicture);
    }
}
