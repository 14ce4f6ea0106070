pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Palvox.Ui
import Palvox.Ui.Account

// The sheet in which a picked photo is moved and scaled under a rounded-square window before
// it becomes the profile picture. "Use" hands the window's square as a 512 × 512 JPEG to
// `done` and closes; "Cancel" closes without a result. Drag or arrow keys move the photo; pinch,
// the wheel, the slider or +/- zoom it.
FocusScope {
    id: root

    required property var image
    // The JPEG bytes of the chosen square; emitted at most once, only from "Use".
    signal done(var jpeg)
    signal closed

    function cancel() {
        root.closed();
    }
    function use() {
        if (!cropper.canUse)
            return;
        if (cropper.renderSquare())
            root.done(cropper.jpeg);
        root.closed();
    }

    implicitWidth: 520
    implicitHeight: 560
    focus: true

    Keys.onEscapePressed: root.cancel()
    Keys.onReturnPressed: root.use()
    Keys.onEnterPressed: root.use()
    Keys.onPressed: event => {
        const step = 10;
        if (event.key === Qt.Key_Left)
            cropper.nudge(Qt.point(-step, 0));
        else if (event.key === Qt.Key_Right)
            cropper.nudge(Qt.point(step, 0));
        else if (event.key === Qt.Key_Up)
            cropper.nudge(Qt.point(0, -step));
        else if (event.key === Qt.Key_Down)
            cropper.nudge(Qt.point(0, step));
        else if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal)
            cropper.zoomTo(cropper.scale * 1.25);
        else if (event.key === Qt.Key_Minus)
            cropper.zoomTo(cropper.scale / 1.25);
        else
            return;
        event.accepted = true;
    }

    AvatarCropper {
        id: cropper
        image: root.image
        areaSize: Qt.size(area.width, area.height)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.card
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: Theme.spacing

            SoftButton {
                objectName: "cancel"
                text: qsTr("Cancel")
                onClicked: root.cancel()
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Move and scale")
                horizontalAlignment: Text.AlignHCenter
                font: Theme.headline
                color: Theme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            SoftButton {
                objectName: "use"
                text: qsTr("Use")
                enabled: cropper.canUse
                onClicked: root.use()
            }
        }

        Item {
            id: area
            objectName: "cropArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Picture to crop: drag to move it, scroll to zoom")

            Rectangle {
                anchors.fill: parent
                color: Theme.shade
            }
            AvatarPhoto {
                objectName: "photo"
                image: root.image
                width: cropper.displayedSize.width
                height: cropper.displayedSize.height
                x: (area.width - width) / 2 + cropper.offset.x
                y: (area.height - height) / 2 + cropper.offset.y
            }
            AvatarCropMask {
                anchors.fill: parent
                side: Math.max(0, cropper.side)
            }

            DragHandler {
                id: drag
                target: null
                dragThreshold: 10
                onTranslationChanged: if (active) cropper.drag(Qt.point(translation.x, translation.y))
                onActiveChanged: if (!active) cropper.endDrag()
            }
            PinchHandler {
                target: null
                onActiveScaleChanged: if (active) cropper.pinch(activeScale)
                onActiveChanged: if (!active) cropper.endPinch()
            }
            WheelHandler {
                target: null
                onWheel: event => cropper.zoomTo(cropper.scale * Math.pow(1.1, event.angleDelta.y / 120))
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: Theme.spacing

            Text {
                text: qsTr("Zoom")
                font: Theme.footnote
                color: Theme.textSecondary
            }
            Slider {
                id: zoom
                objectName: "zoom"
                Layout.fillWidth: true
                from: 1
                to: 6
                value: cropper.scale
                Accessible.name: qsTr("Zoom")
                onMoved: cropper.zoomTo(value)

                // The app's colours: a quiet track filled with the accent up to the handle.
                background: Rectangle {
                    x: zoom.leftPadding
                    y: zoom.topPadding + (zoom.availableHeight - height) / 2
                    implicitWidth: 200
                    implicitHeight: 4
                    width: zoom.availableWidth
                    height: implicitHeight
                    radius: height / 2
                    color: Theme.alpha(Theme.textSecondary, 0.3)

                    Rectangle {
                        width: zoom.visualPosition * parent.width
                        height: parent.height
                        radius: parent.radius
                        color: Theme.accent
                    }
                }
                handle: Rectangle {
                    x: zoom.leftPadding + zoom.visualPosition * (zoom.availableWidth - width)
                    y: zoom.topPadding + (zoom.availableHeight - height) / 2
                    implicitWidth: 20
                    implicitHeight: 20
                    radius: width / 2
                    color: Theme.onTint
                    border.width: zoom.visualFocus ? Theme.focusRing : 1
                    border.color: zoom.visualFocus ? Theme.accent : Theme.alpha(Theme.shade, 0.2)
                }
            }
        }
    }
}
