.pragma library

// For the picture tests: a grab renders the window as it stands, so a picture is taken once
// nothing it shows is still on its way.

// What a shown item under `item` still waits for: a layout not yet polished, an image or a
// loader still loading, a part of a screen not made yet, a popup still fading in or out. Empty
// when there is nothing.
function pending(testCase, item) {
    if (!item.visible)
        return "";
    if (testCase.isPolishScheduled(item))
        return "the layout of " + item;
    // A part made when it first shows (MadeWhenShown), shown and not made yet.
    if (item.shown === true && item.item === null && item.component !== undefined)
        return "the making of " + item;
    // Image, AnimatedImage, BorderImage and Loader: Loading is 2 for each of them.
    if (item.progress !== undefined && item.status === 2)
        return "the loading of " + item;
    const overlay = String(item).startsWith("QQuickOverlay");
    const children = item.children;
    for (let i = 0; i < children.length; ++i) {
        const child = children[i];
        if (overlay && child.visible && child.opacity !== 1)
            return "the transition of the popup " + child;
        const waiting = pending(testCase, child);
        if (waiting !== "")
            return waiting;
    }
    return "";
}

// Waits until nothing in the window of `item` (popups included) waits any more, and fails
// naming what it still waited for after a generous time.
function settle(testCase, item) {
    let root = item;
    while (root.parent)
        root = root.parent;
    const deadline = Date.now() + 30000;
    let waiting = pending(testCase, root);
    while (waiting !== "" && Date.now() < deadline) {
        testCase.wait(20);
        waiting = pending(testCase, root);
    }
    testCase.verify(waiting === "", "the view to settle for its picture; still waiting for "
                    + waiting);
}

// Whether the part named `name` under `item` shows, once a part made when it first shows
// (MadeWhenShown) has been made: one not made is not shown.
function shown(testCase, item, name) {
    testCase.wait(0);
    const found = testCase.findChild(item, name);
    return found !== null && found.visible;
}

// Destroys `item` and waits until it is gone. A view that outlives its test still makes rows
// for its list; changed under it by the next test (a fixture's model reset, a fixture
// destroyed), such a list cancels the row it was making with a warning.
function release(testCase, item) {
    if (!item)
        return;
    const guard = Qt.createQmlObject("import QtQml; QtObject { property QtObject target }",
                                     testCase, "Settled.release");
    guard.target = item;
    item.destroy();
    testCase.tryVerify(() => guard.target === null, 30000, "the view to go");
    guard.destroy();
}
