import QtQuick
import Palvox.Ui

// A small indeterminate spinner: a three-quarter ring turning once a second.
Item {
    id: root

    property color colour: Theme.accent
    property bool running: true

    implicitWidth: 16
    implicitHeight: 16

    Canvas {
        id: ring
        anchors.fill: parent
        renderStrategy: Canvas.Cooperative
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const line = Math.max(1.5, width / 8);
            ctx.lineWidth = line;
            ctx.lineCap = "round";
            ctx.strokeStyle = root.colour;
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, (Math.min(width, height) - line) / 2, 0, Math.PI * 1.5);
            ctx.stroke();
        }
        Connections {
            target: root
            function onColourChanged() { ring.requestPaint(); }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: root.running && root.visible
        }
    }
}
