import QtQuick
import QtTest
import Palvox.Ui

TestCase {
    id: testCase
    name: "Icon"
    width: 200
    height: 120
    visible: true
    when: windowShown

    Rectangle {
        anchors.fill: parent
        color: "white"

        Row {
            Icon {
                id: icon
                name: "check"
            }
            // The same icon, tint and size as the first: drawn from what the first drew.
            Icon {
                id: twin
                name: "check"
                color: icon.color
                width: icon.width
                height: icon.height
            }
        }
    }

    // The drawn pixels of an item over white: how many, how far right they reach, and the
    // strongest one.
    function drawn(item: Item): var {
        const image = grabImage(item);
        let count = 0;
        let right = -1;
        let strongest = null;
        let strength = 0;
        for (let y = 0; y < image.height; ++y) {
            for (let x = 0; x < image.width; ++x) {
                const c = image.pixel(x, y);
                const s = 3 - c.r - c.g - c.b;
                if (s < 0.3)
                    continue;
                ++count;
                right = Math.max(right, x);
                if (s > strength) {
                    strength = s;
                    strongest = c;
                }
            }
        }
        return { count: count, right: right, strongest: strongest };
    }

    // Each change of tint or size shows in what is drawn, the one drawn before or not.
    function test_tintAndSize_data() {
        return [
            { tag: "red", color: "#ff0000", size: 24 },
            { tag: "blue", color: "#0000ff", size: 24 },
            { tag: "red, larger", color: "#ff0000", size: 48 },
            { tag: "red again", color: "#ff0000", size: 24 },
            { tag: "red, faint", color: "#60ff0000", size: 24 }
        ];
    }
    function test_tintAndSize(data) {
        icon.color = data.color;
        icon.width = data.size;
        icon.height = data.size;
        waitForRendering(icon);
        const mine = drawn(icon);
        verify(mine.count > 0, "nothing drawn");
        // Lines reach near the right edge of the icon's box whatever its size.
        verify(mine.right >= data.size * 0.75 && mine.right < data.size,
               "drawn up to x " + mine.right + " in a box of " + data.size);
        const tint = Qt.color(data.color);
        const c = mine.strongest;
        if (tint.r > tint.b)
            verify(c.r > c.b + 0.2 && c.r > c.g + 0.2, "not red: " + c);
        else
            verify(c.b > c.r + 0.2 && c.b > c.g + 0.2, "not blue: " + c);
        // A faint tint draws faintly.
        if (tint.a < 1)
            verify(c.r + c.g + c.b > 1.9, "not faint: " + c);
        else
            verify(c.r + c.g + c.b < 1.5, "faint: " + c);
        const other = drawn(twin);
        compare(other.count, mine.count);
        compare(other.right, mine.right);
    }
}
