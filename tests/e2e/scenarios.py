#!/usr/bin/python3
"""The end-to-end scenarios: e2e/scenarios.py NAME runs one on the desktop that
scripts/with-services --desktop makes (see CMakeLists.txt)."""
import json
import os
import re
import subprocess
import sys
import time

import dbus
import pyatspi

from desk import (Failure, children, click, do_action, extents, find, find_all, is_visible, log,
                  main, matches, press, reveal, walk, run, wait_for, x_frame_extents, x_geometry,
                  x_is_mapped, x_windows)

TITLE = "palvox KQ"
SECTIONS = ["Recents", "Directory", "Keypad", "Voicemail", "Queues"]


# --- the steps every scenario shares ------------------------------------------------------

def main_window(app, timeout=None):
    """The main window: the app's "palvox KQ" window that is not the tray panel."""
    def lookup():
        for node in children(app.accessible()):
            if node.name == TITLE and is_visible(node) and not find(node, "Number or extension"):
                return node
        return None
    return wait_for(lookup, "the main window", timeout or 120)


def close_main_window():
    """Closes the main window with the window manager, as its title bar's close button does."""
    main_id = [w for w in x_windows(TITLE) if x_geometry(w)[2] > 400][0]
    run("wmctrl", "-i", "-c", hex(main_id))
    wait_for(lambda: not x_is_mapped(main_id), "the main window to close")


def sign_in(s, app):
    """From the sign-in screen to "Online", through the browser and the kqmobile: link."""
    with s.step("the main window shows the sign-in screen"):
        window = main_window(app)
        button = wait_for(lambda: find(window, "Sign in with palvox KQ", "button"),
                          "the button 'Sign in with palvox KQ'")
    with s.step("Sign in: the browser opens the sign-in page and hands the redirect back"):
        press(button)
        wait_for(lambda: find(window, "Sections", "tablist"), "the signed-in sections",
                 timeout=120)
    wait_online(s, window)
    return window


def wait_online(s, window):
    with s.step("the phone is Online"):
        wait_for(lambda: find(window, "Online"), "'Online' in the main window", timeout=120)


def section_tab(window, name):
    """A row of the sidebar's "Sections": a page tab, as screen readers announce it."""
    sections = find(window, "Sections", "tablist")
    pattern = re.compile(rf"^{name}(, \d+ new)?$")
    return sections and find(sections, pattern, "tab")


def selected(node):
    return node.getState().contains(pyatspi.STATE_SELECTED)


def section(s, window, name):
    """Opens a section of the sidebar and waits for its screen; its tab is then the selected
    one."""
    with s.step(f"open the section {name}"):
        tab = wait_for(lambda: section_tab(window, name), f"the section tab {name!r}")
        press(tab)
        wait_for(lambda: any(n.getRoleName() != "page tab" for n in find_all(window, name)),
                 f"the screen {name!r}")
        wait_for(lambda: selected(section_tab(window, name)), f"the tab {name!r} selected")
        others = [t.name for t in find_all(find(window, "Sections", "tablist"), role="tab")
                  if selected(t) and not t.name.startswith(name)]
        if others:
            raise Failure(f"other tabs are selected too: {others}")


def call_window(app, timeout=None):
    return app.window("Call", timeout=timeout or 60)


def dial_from_keypad(s, window, number):
    section(s, window, "Keypad")
    with s.step(f"dial {number} on the keypad"):
        for digit in number:
            press(wait_for(lambda: find(window, digit, "button"), f"the key {digit}"))
        wait_for(lambda: find(window, number), f"{number} in the number field")
        press(find(window, "Call", "button"))


def connected(call):
    """The call window's status shows a running time, as it does once a call is answered."""
    return find(call, re.compile(r"^\d+:\d\d$"))


def signed_in_call(s):
    """Starts the app, signs in and dials 1002 on the keypad: the app and the call window of
    the connected call."""
    app = s.start()
    window = sign_in(s, app)
    dial_from_keypad(s, window, "1002")
    with s.step("the call window opens and the call connects"):
        call = call_window(app)
        wait_for(lambda: connected(call), "the call to connect")
    return app, call


def check_fits(s, app, what):
    """The call window's frame holds all of its content: every control it shows lies inside
    the window the window manager placed. Qt marks a control that lies outside its window as
    not showing, but still gives its place, while a hidden control has none: every control
    with a place must lie inside."""
    with s.step(f"the call window holds its content: {what}"):
        def fits():
            call = call_window(app)
            ids = x_windows("Call")
            if not ids:
                return None
            wx, wy, ww, wh = x_geometry(ids[0])
            outside = []

            def inside(box, frame):
                x, y, w, h = box
                fx, fy, fw, fh = frame
                return fx - 1 <= x and fy - 1 <= y and x + w <= fx + fw + 1 and y + h <= fy + fh + 1

            def visit(node, clip):
                for child in children(node):
                    if child.getRole() == pyatspi.ROLE_TOOL_TIP:
                        continue
                    try:
                        box = extents(child)
                    except Exception:
                        box = None
                    if box and box[2] > 0 and box[3] > 0 and inside(box, clip):
                        if not inside(box, (wx, wy, ww, wh)):
                            outside.append(f"{child.getRoleName()} {child.name!r} at "
                                           f"{box[0]},{box[1]} {box[2]}x{box[3]}")
                    # A list scrolls: its rows outside its own box are scrolled away, not cut.
                    inner = box if box and child.getRole() == pyatspi.ROLE_LIST else clip
                    visit(child, inner)

            visit(call, (-10**6, -10**6, 2 * 10**6, 2 * 10**6))
            if outside:
                fits.last = (f"window {ww}x{wh} at {wx},{wy}; outside it: " +
                             "; ".join(outside[:10]))
                return None
            return True
        fits.last = ""
        try:
            wait_for(fits, "the call window to hold its content", timeout=15)
        except Failure as failure:
            raise Failure(f"{failure}: {fits.last}") from None


def colleague_number(s):
    """The extension of the colleague the development PBX has call and answer."""
    return re.search(r"^sip colleague (\d+) \(", open(s.pbx.out).read(), re.M).group(1)


def add_colleague_and_swap(s, app, call):
    """With one call connected: Add call to the colleague (the first call goes on hold), then
    Swap, so the first call is back in the foreground."""
    colleague = colleague_number(s)
    with s.step(f"add a call to the colleague {colleague}"):
        press(find(call, "Add call", "button"))
        field = wait_for(lambda: find(call, "Name or number"), "the sheet's search field")
        type_into(field, colleague)
        run("xdotool", "key", "Return")
        wait_for(lambda: find(call, re.compile(r", on hold$")), "the first call on hold")
        wait_for(lambda: connected(call), "the second call to connect")
    check_fits(s, app, "two calls")
    with s.step("swap the calls"):
        held = find(call, re.compile(r", on hold$")).name
        press(find(call, "Swap calls", "button"))
        wait_for(lambda: (h := find(call, re.compile(r", on hold$"))) and h.name != held,
                 "the other call on hold")
    check_fits(s, app, "swapped")
    return colleague


def is_client_window(window):
    """Whether the window manager manages the X window as a window of its own (a child window
    drawn inside another is not in its client list)."""
    clients = run("xprop", "-root", "_NET_CLIENT_LIST")
    return window in [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", clients)]


def end_all_calls(s, app):
    with s.step("End every call: the call window goes"):
        def ended():
            ids = x_windows("Call")
            if not ids:
                return True
            call = app.window("Call", timeout=5)
            end = find(call, "End", "button")
            if end:
                press(end)
            return False
        wait_for(ended, "the call window to close", interval=1)


# --- notifications (dunst) ----------------------------------------------------------------

def notification_menu(s, pick):
    """Opens dunst's context menu and picks the action with this label, as a person does with
    the notification's menu; returns the entries the menu offered."""
    root = s.root
    menu_log = os.path.join(root, "dunst-menu.log")
    before = open(menu_log).read() if os.path.exists(menu_log) else ""
    with open(os.path.join(root, "dunst-pick"), "w") as f:
        f.write(pick)
    run("dunstctl", "context")
    text = wait_for(lambda: os.path.exists(menu_log) and open(menu_log).read()[len(before):],
                    "dunst's context menu")
    return [line for line in text.splitlines() if line and line != "--"]


def displayed_notifications():
    return int(run("dunstctl", "count", "displayed").strip() or 0)


# --- the tray (the StatusNotifierWatcher stand-in) ----------------------------------------

def tray_item():
    bus = dbus.SessionBus()
    watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
    items = watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                        dbus_interface=dbus.PROPERTIES_IFACE)
    if not items:
        return None
    # Items register with their bus name alone (then at the usual path) or with a path.
    service, _, path = str(items[0]).partition("/")
    return bus.get_object(service, "/" + (path or "StatusNotifierItem"))


def tray_property(item, name):
    return item.Get("org.kde.StatusNotifierItem", name, dbus_interface=dbus.PROPERTIES_IFACE)


def tray_panel(app, shows="Number or extension"):
    """The tray panel, known by a control it shows (signed out it has no number field)."""
    def lookup():
        for node in children(app.accessible()):
            if is_visible(node) and find(node, shows):
                return node
        return None
    try:
        return wait_for(lookup, "the tray panel")
    except Failure as failure:
        # What the app and X had then: the panel never made, made but hidden, or shown but
        # not in the accessibility tree.
        mapped = [(w, x_geometry(w)) for w in x_windows(TITLE)]
        raise Failure(f"{failure}; the app's windows: {app.windows()}; "
                      f"mapped X windows titled {TITLE!r}: {mapped}") from None


def active_window():
    """The window the window manager calls active and the one with the keyboard focus, named."""
    def named(*args):
        return run("xdotool", *args, "getwindowname", check=False).strip() or "none"
    return f"active {named('getactivewindow')!r}, focus {named('getwindowfocus')!r}"


def open_tray_panel(s, app, shows="Number or extension"):
    with s.step("click the tray item: its panel opens"):
        item = wait_for(tray_item, "the tray item")
        before = active_window()
        item.Activate(dbus.Int32(1200), dbus.Int32(10),
                      dbus_interface="org.kde.StatusNotifierItem")
        try:
            return tray_panel(app, shows)
        except Failure as failure:
            # Where the focus went, as the window manager and the app saw it.
            lost = [line for line in open(app.log_path) if "tray panel lost the focus" in line]
            raise Failure(f"{failure}; before the click: {before}; now: {active_window()}; "
                          f"the app: {lost}") from None


def type_into(node, text):
    """Types into a text field with the keyboard, as a person does once the field has the
    focus: the app must have put it there (the test does not)."""
    wait_for(lambda: node.getState().contains(pyatspi.STATE_FOCUSED),
             f"the focus in {node.name!r}", timeout=15)
    run("xdotool", "type", "--delay", "30", text)


def work_area():
    """The screen's area for windows (without panels), as the window manager says: x, y, w, h."""
    out = run("xprop", "-root", "_NET_WORKAREA")
    return tuple(int(v) for v in re.findall(r"-?\d+", out.split("=", 1)[1])[:4])


def check_in_corner(s, what):
    """The call window lies in the top trailing corner of the screen's work area, where it
    opens; returns its X id."""
    with s.step(f"the call window opens in the top right corner: {what}"):
        ids = wait_for(lambda: x_windows("Call"), "the call window on the screen")
        ax, ay, aw, ah = work_area()
        place = None

        def in_corner():
            nonlocal place
            place = x_geometry(ids[0])
            x, y, w, h = place
            # 16 pixels in from the corner, give or take a frame.
            return abs(x + w - (ax + aw - 16)) <= 8 and abs(y - (ay + 16)) <= 8
        try:
            wait_for(in_corner, "the call window in its corner", timeout=5)
        except Failure:
            hints = run("xprop", "-id", str(ids[0]), "WM_NORMAL_HINTS", check=False)
            raise Failure(f"the call window is at {place} in the work area {(ax, ay, aw, ah)}; "
                          f"{' '.join(hints.split())}") from None
        return ids[0]


# --- the scenarios ------------------------------------------------------------------------

def fresh_start(s):
    """1. Fresh start: sign in through the browser hand-off, "Online", each section opens."""
    app = s.start()
    window = sign_in(s, app)
    with s.step("the browser saw the sign-in page and handed the link to the desktop"):
        text = open(os.path.join(s.root, "browser.log")).read()
        if "handed kqmobile:" not in text:
            raise Failure(f"the browser did not hand a kqmobile: link on: {text}")
    for name in SECTIONS:
        section(s, window, name)


def call_steps(s):
    """2. Dial 1002 and go through the call's steps; the call window holds its content after
    each of them."""
    app, call = signed_in_call(s)
    check_fits(s, app, "connected")
    with s.step("the first Tab lands on the call's first control; Return acts on it"):
        run("xdotool", "key", "Tab")
        toggle = wait_for(lambda: find(call, re.compile(r"statistics", re.I), "button"),
                          "the statistics button")
        wait_for(lambda: toggle.getState().contains(pyatspi.STATE_FOCUSED),
                 "the statistics button focused", timeout=15)
        run("xdotool", "key", "Return")
        wait_for(lambda: find(call, "Hide call statistics", "button"), "the statistics shown")
        run("xdotool", "key", "space")
        wait_for(lambda: find(call, "Show call statistics", "button"), "the statistics hidden")

    with s.step("statistics on"):
        toggle = wait_for(lambda: find(call, re.compile(r"statistics", re.I), "button"),
                          "the statistics button")
        press(toggle)
        panel = wait_for(lambda: find(call, "Call statistics", visible=False),
                         "the statistics panel")
    with s.step("a screen reader finds the statistics' figures"):
        for text in ("Round trip", re.compile(r"^\d+ ms jitter$"),
                     re.compile(r"^\d+ in · \d+ out$")):
            wait_for(lambda: find(panel, text, "label"), f"{text} in the statistics panel")
    check_fits(s, app, "statistics shown")

    with s.step("the in-call keypad sends digits"):
        press(find(call, "Keypad", "button"))
        key = wait_for(lambda: find(call, "5", "button"), "the in-call keypad's 5")
        press(key)
        press(find(call, "9", "button"))
        wait_for(lambda: find(call, "Sent: 59"), "'Sent: 59' on the keypad")
    check_fits(s, app, "in-call keypad")
    with s.step("close the in-call keypad and the statistics"):
        press(find(call, "Keypad", "button"))
        press(find(call, re.compile(r"statistics", re.I), "button"))
        wait_for(lambda: not find(call, "Sent: 59"), "the keypad to close")

    with s.step("the transfer sheet opens with its title and Cancel"):
        press(find(call, "Transfer", "button"))
        wait_for(lambda: find(call, "Cancel", "button"), "the sheet's Cancel")
    check_fits(s, app, "transfer sheet")
    with s.step("Cancel closes the transfer sheet"):
        press(find(call, "Cancel", "button"))
        wait_for(lambda: not find(call, "Cancel", "button"), "the sheet to close")
    check_fits(s, app, "transfer sheet closed")

    add_colleague_and_swap(s, app, call)

    with s.step("the mini bar"):
        press(find(call, "Mini bar", "button"))
        wait_for(lambda: find(call, "Full controls", "button"), "the mini bar")
    check_fits(s, app, "mini bar")
    with s.step("back to full controls"):
        press(find(call, "Full controls", "button"))
        wait_for(lambda: find(call, "Mini bar", "button"), "the full controls")
    check_fits(s, app, "full controls again")
    end_all_calls(s, app)


def incoming(s):
    """3. A colleague calls: the call window says who calls, and its first Tab stop is Answer;
    the notification offers Answer and Decline; Answer from it connects; a second call is
    declined from it."""
    app = s.start()
    sign_in(s, app)
    number = colleague_number(s)
    name = colleague_name(s, number)
    with s.step("the colleague calls: a notification and the call window"):
        s.pbx.ring()
        wait_for(lambda: displayed_notifications() > 0, "a notification")
        call = call_window(app)
        answer = wait_for(lambda: find(call, "Answer", "button"), "Answer in the call window")
    with s.step(f"a screen reader finds who calls: {name}, {number}, 'Incoming call'"):
        for text in (name, number, "Incoming call"):
            wait_for(lambda: find(call, text, "label"), f"{text!r} in the call window")
    with s.step("the first Tab in the call window lands on Answer"):
        ids = wait_for(lambda: x_windows("Call"), "the call window on the screen")
        run("xdotool", "windowactivate", "--sync", str(ids[0]))
        run("xdotool", "key", "Tab")
        wait_for(lambda: answer.getState().contains(pyatspi.STATE_FOCUSED), "Answer focused",
                 timeout=15)
    with s.step("the notification offers Answer and Decline; pick Answer"):
        menu = notification_menu(s, "Answer")
        labels = [re.match(r"#(\S+)", m).group(1) for m in menu if m.startswith("#")]
        log(f"the notification's menu: {menu}")
        if "Answer" not in labels or "Decline" not in labels:
            raise Failure(f"the notification offers {labels}, not Answer and Decline")
    with s.step("Answer from the notification connects the call"):
        wait_for(lambda: connected(call), "the call to connect")
        wait_for(lambda: displayed_notifications() == 0, "the call's notification to go")
    check_fits(s, app, "answered")
    end_all_calls(s, app)

    with s.step("a second call, declined from the notification"):
        s.pbx.ring()
        call = call_window(app)
        wait_for(lambda: find(call, "Decline", "button"), "Decline in the call window")
        wait_for(lambda: displayed_notifications() > 0, "a notification")
        notification_menu(s, "Decline")
        wait_for(lambda: not x_windows("Call"), "the call window to close")
        wait_for(lambda: displayed_notifications() == 0, "the call's notification to go")


def tray(s):
    """8. The tray item's title is "palvox KQ", its panel takes what is typed at once and dials
    (without Qt Widgets in the app); the call window opens in its corner, and keeps opening
    there call after call, refused ones included, which say why in it and can be closed at
    once; closing the main window leaves the app in the tray."""
    app = s.start()
    window = sign_in(s, app)
    with s.step("the tray item's title is 'palvox KQ'", fatal=False):
        item = wait_for(tray_item, "the tray item")
        for name in ("Title", "ToolTip"):
            value = tray_property(item, name)
            log(f"tray {name}: {value}")
        title = str(tray_property(item, "Title"))
        if title != TITLE:
            raise Failure(f"the tray item's title is {title!r}")
    open_tray_panel(s, app)
    with s.step("typed at once, 1002 and Return dial from the panel"):
        run("xdotool", "type", "--delay", "30", "1002")
        run("xdotool", "key", "Return")
        call = call_window(app)
        wait_for(lambda: connected(call), "the call to connect")
    check_in_corner(s, "a call from the tray panel")
    end_all_calls(s, app)
    calls_in_a_row(s, app, window, 4)
    with s.step("through the tray panel and a call, the app has not loaded Qt Widgets"):
        with open(f"/proc/{app.process.pid}/maps") as maps:
            widgets = [line.split()[-1] for line in maps if "libQt6Widgets" in line]
        if widgets:
            raise Failure(f"the app mapped {widgets[0]}")
    with s.step("close the main window: the app stays in the tray"):
        close_main_window()
        if not app.running():
            raise Failure("the app quit though it has a tray item")
    with s.step("the colleague calls while the main window is closed; Decline from the "
                "notification"):
        s.pbx.ring()
        wait_for(lambda: displayed_notifications() > 0, "a notification")
        notification_menu(s, "Decline")
        wait_for(lambda: not x_windows("Call"), "the call window to close")
    panel = open_tray_panel(s, app)
    with s.step("Open palvox KQ from the panel brings the main window back"):
        press(wait_for(lambda: find(panel, "Open palvox KQ"), "the panel's 'Open palvox KQ'"))
        window = main_window(app)
    dial_from_keypad(s, window, "1002")
    with s.step("the call window is a window of its own, not drawn inside the main window"):
        call = call_window(app)
        wait_for(lambda: connected(call), "the call to connect")
        ids = wait_for(lambda: x_windows("Call"), "the call window on the screen")
        if not is_client_window(ids[0]):
            raise Failure(f"the call window {hex(ids[0])} is no window of the window manager's: "
                          + run("xwininfo", "-children", "-id", str(ids[0])).strip())
    check_fits(s, app, "opened after the main window came back from the tray")
    end_all_calls(s, app)


def shown_all(root, wanted):
    """The shown control for each (name, role) of `wanted`, found in one walk of the tree;
    None while one is missing."""
    got = {}
    for node, _ in walk(root):
        for name, role in wanted:
            if (name, role) not in got and matches(node, name, role) and is_visible(node):
                got[(name, role)] = node
    return [got[key] for key in wanted] if len(got) == len(wanted) else None


def calls_in_a_row(s, app, window, pairs):
    """Calls from the directory's rows, one after the other: to the colleague who answers (End
    ends it), then to one who does not take calls (do not disturb: the phone system refuses at
    once). Each time the call window opens in its corner (its content, and with it its size,
    changes just as it shows); the refused call's window says why, with the party as a screen
    reader finds it and no notification, and Close lets it go at once. (The reason stays 4 s: on
    a machine so loaded that the tree cannot be read in that time, the window goes by itself,
    and the next refused call is looked at instead.)"""
    users = json.load(open(os.path.join(os.environ["KQ_SOURCE_DIR"], "tools", "devpbx", "data",
                                        "company.json")))["users"]
    refusing = next(u for u in users if u.get("dnd") and u.get("extension"))
    answering = colleague_name(s, colleague_number(s))
    number, name = refusing["extension"], refusing["name"]
    section(s, window, "Directory")
    rows = wait_for(lambda: find(window, "Directory", "list"), "the directory list")

    def call_row(who):
        row = wait_for(lambda: find(rows, re.compile(rf"^{re.escape(who)}, "), "item"),
                       f"{who}'s row")
        press(wait_for(lambda: find(row, re.compile(r"^Call\b"), "button"), f"{who}'s Call"))
        return call_window(app)

    wanted = [(f"{name} is busy.", None), (name, "label"), (number, "label"), ("Close", "button")]
    closed = 0
    for pair in range(1, pairs + 1):
        with s.step(f"call {answering} ({pair} of {pairs}): connected"):
            call = call_row(answering)
            wait_for(lambda: connected(call), "the call to connect")
        check_in_corner(s, f"connected call {pair}")
        end_all_calls(s, app)
        with s.step(f"call {name}, who does not take calls ({pair} of {pairs})"):
            call = call_row(name)
        check_in_corner(s, f"refused call {pair}")
        with s.step("the call window says why; Close lets it go at once, no notification"):
            found = wait_for(lambda: shown_all(call, wanted) or not x_windows("Call"),
                             "the reason, the party and Close in the call window")
            if found is True:
                log("the call window went by itself before its tree was read")
                continue
            press(found[-1])
            wait_for(lambda: not x_windows("Call"), "the call window to close", timeout=3)
            if displayed_notifications():
                raise Failure("a notification came with the call window")
            closed += 1
    with s.step("Close was reached"):
        if not closed:
            raise Failure(f"each of {pairs} refused calls' windows went before Close could be "
                          "pressed")


class TrayHost:
    """The desktop's tray host (the StatusNotifierWatcher stand-in of scripts/desktop), started
    and stopped by the scenario: a panel that comes after the app and goes again."""

    def __init__(self):
        script = os.path.join(os.environ["KQ_SOURCE_DIR"], "scripts", "desktop", "stand-ins.py")
        self.process = subprocess.Popen([sys.executable, script, "--tray"], stdout=subprocess.PIPE,
                                        text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise Failure("the tray host did not start")
        log(f"tray host started (pid {self.process.pid})")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(30)
            log("tray host stopped")


def tray_item_or_none():
    """The tray item, or None while no tray host is on the bus."""
    try:
        return tray_item()
    except dbus.exceptions.DBusException:
        return None


def late_tray(s):
    """The tray host starts 3 s after the app (a panel that loses the race with "Open at
    login"): the item appears and closing the main window keeps the app in the tray; the
    settings' switch follows the tray as it goes, and then closing the main window quits."""
    app = s.start()
    started = time.monotonic()
    host = None
    try:
        main_window(app)
        with s.step("no tray host yet: no item"):
            if tray_item_or_none():
                raise Failure("a tray item without a tray host")
        with s.step("the tray host starts 3 s after the app: the item appears"):
            # The moment the panel comes is the scenario's own, not a wait for the app.
            time.sleep(max(0.0, 3.0 - (time.monotonic() - started)))
            host = TrayHost()
            item = wait_for(tray_item_or_none, "the tray item")
            title = str(tray_property(item, "Title"))
            if title != TITLE:
                raise Failure(f"the tray item's title is {title!r}")
        with s.step("close the main window: the app stays in the tray"):
            close_main_window()
            if not app.running():
                raise Failure("the app quit though the tray shows its item")
        # Signed out, the panel shows its rows but no number field.
        panel = open_tray_panel(s, app, shows="Open palvox KQ")
        with s.step("Open palvox KQ from the panel brings the main window back"):
            press(wait_for(lambda: find(panel, "Open palvox KQ"), "the panel's 'Open palvox KQ'"))
            main_window(app)
        panel = open_tray_panel(s, app, shows="Open palvox KQ")
        tray_switch = "Keep running in the system tray"
        with s.step("Settings… from the panel: the settings keep the app in the tray"):
            press(wait_for(lambda: find(panel, "Settings…"), "the panel's 'Settings…'"))
            settings = app.window("Settings")
            wait_for(lambda: checked(find(settings, tray_switch, "check")), "the tray switch on")
        with s.step("the tray host leaves: the item goes, the switch turns off and says why"):
            host.stop()
            wait_for(lambda: not tray_item_or_none(), "the tray item to go")
            wait_for(lambda: not checked(find(settings, tray_switch, "check")), "the tray switch off")
            wait_for(lambda: find(settings, tray_switch, "check").description ==
                     "This desktop has no system tray.", "the switch saying there is no tray")
        close_window(s, "Settings")
        with s.step("close the main window: without a tray the app quits"):
            close_main_window()
            code = app.wait_exit()
            if code != 0:
                raise Failure(f"the app exited with {code}")
    finally:
        if host:
            host.stop()


def no_tray(s):
    """8. Without a tray host, closing the main window quits the app."""
    app = s.start()
    main_window(app)
    with s.step("close the main window: without a tray the app quits"):
        main_id = wait_for(lambda: x_windows(TITLE), "the main X window")[0]
        run("wmctrl", "-i", "-c", hex(main_id))
        code = app.wait_exit()
        if code != 0:
            raise Failure(f"the app exited with {code}")


def sign_out_in(s):
    """7. Sign out and in again; quit and start again: the session is kept, the phone
    registers."""
    app = s.start()
    window = sign_in(s, app)
    with s.step("Settings → Sign out"):
        press(wait_for(lambda: find(window, "Settings", "button"), "Settings"))
        settings = app.window("Settings")
        press(wait_for(lambda: find(settings, "Sign out", "button"), "Sign out"))
        choice = wait_for(lambda: find(settings, "Sign out, keep the device", "button"),
                          "'Sign out, keep the device'")
        press(choice)
        wait_for(lambda: find(window, "Sign in with palvox KQ", "button"),
                 "the sign-in screen")
    sign_in(s, app)
    with s.step("Quit from the tray panel"):
        panel = open_tray_panel(s, app)
        press(wait_for(lambda: find(panel, "Quit palvox KQ"), "the panel's 'Quit palvox KQ'"))
        code = app.wait_exit()
        if code != 0:
            raise Failure(f"the app exited with {code}")
    with s.step("start again: signed in, no sign-in screen"):
        app.start()
        window = main_window(app)
        wait_for(lambda: find(window, "Sections", "tablist"), "the signed-in sections")
    wait_online(s, window)


def offline(s):
    """The server goes away: Recents keeps the saved calls under the offline banner; its click
    asks again and, the server still away, the calls and the banner stay."""
    app = s.start()
    window = sign_in(s, app)
    section(s, window, "Recents")
    row = re.compile(r"^Ben Okafor, ")
    with s.step("Recents shows the call log"):
        wait_for(lambda: find(window, row), "a call from Ben Okafor")
    banner = "Offline. Showing saved data, click to retry"
    with s.step("the server stops; Ctrl+R: the calls stay, under the offline banner"):
        s.pbx.stop()
        run("xdotool", "key", "ctrl+r")
        wait_for(lambda: find(window, banner, "button"), "the offline banner")
        if not find(window, row):
            raise Failure("the saved calls went with the server")
    with s.step("the banner's click: the server still away, the calls and the banner stay"):
        press(find(window, banner, "button"))
        wait_for(lambda: find(window, banner, "button"), "the offline banner again")
        if not find(window, row):
            raise Failure("the saved calls went with the second failure")


def queues(s):
    """4. Log in to a queue, pause, resume: each change comes back from the PBX; waiting callers
    and agents show on the card."""
    app = s.start()
    window = sign_in(s, app)
    section(s, window, "Queues")

    def card(name):
        return wait_for(lambda: find(window, name, "panel") or find(window, name),
                        f"the card {name!r}")

    with s.step("the Support queue's card shows its waiting callers and agents"):
        support = card("Support queue")
        wait_for(lambda: find(support, re.compile(r"^2 waiting")), "'2 waiting' on the card")
        agents = wait_for(lambda: find(support, "Agents"), "the card's agents")
        wait_for(lambda: len(find_all(agents)) > 2, "agents on the card")
        wait_for(lambda: find(support, re.compile(r"^1\. ")), "the first waiting caller")
    with s.step("the waiting callers show how long they wait", fatal=False):
        wait_for(lambda: find(support, re.compile(r"^1\. .* \d+:\d\d$")),
                 "the first waiting caller with the time it waits")
    with s.step("log in to the Sales queue"):
        sales = card("Sales queue")
        switch = wait_for(lambda: find(sales, "Logged in to Sales queue"), "the log-in switch")
        press(switch)
        wait_for(lambda: find(sales, "Pause", "button"), "Pause on the card (logged in)")
        wait_for(lambda: find(sales, "Available for queue calls"), "'Available for queue calls'")
    with s.step("pause"):
        press(find(sales, "Pause", "button"))
        wait_for(lambda: find(sales, "Paused: no queue calls"), "'Paused: no queue calls'")
    with s.step("resume"):
        press(wait_for(lambda: find(sales, "Resume", "button"), "Resume on the card"))
        wait_for(lambda: find(sales, "Available for queue calls"), "'Available for queue calls'")
    with s.step("no error on the way"):
        errors = [n.name for n in find_all(window, re.compile(r"HTTP \d+|failed|error", re.I))]
        if errors:
            raise Failure(f"the window shows {errors}")


def open_settings(s, app, window):
    with s.step("open Settings"):
        press(wait_for(lambda: find(window, "Settings", "button"), "Settings"))
        return app.window("Settings")


def close_window(s, title):
    with s.step(f"close the window {title!r} through the window manager"):
        ids = wait_for(lambda: x_windows(title), f"the X window {title!r}")
        run("wmctrl", "-i", "-c", hex(ids[0]))
        wait_for(lambda: not x_windows(title), f"the window {title!r} to close")


def dnd_switch(root):
    """The do-not-disturb switch (the status may say "Do not disturb" too)."""
    return find(root, "Do not disturb", "check")


def computer_status(settings):
    """What the settings' status row says: the label after its title "Status"."""
    names = [node.name for node in find_all(settings, None, "label")]
    return names[names.index("Status") + 1] if "Status" in names[:-1] else None


def checked(node):
    return node.getState().contains(__import__("pyatspi").STATE_CHECKED)


def settings(s):
    """6. The gear's tip goes with the click that opens Settings, whose texts a screen reader
    reads; forwarding persists after reopening; do-not-disturb mirrors in the tray; a profile
    picture is chosen, cropped and uploaded."""
    app = s.start()
    window = sign_in(s, app)
    with s.step("the gear's tip under the pointer; a click opens Settings, the tip goes"):
        gear = wait_for(lambda: find(window, "Settings", "button"), "Settings")
        x, y, w, h = extents(gear)
        run("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2))

        def gear_tip():
            return find_all(window, "Settings", "tooltip")

        wait_for(gear_tip, "the gear's tip")
        click(gear)
        settings = app.window("Settings")
        wait_for(lambda: not gear_tip(), "the gear's tip to go")
    with s.step("This computer: its values and the explanations are read"):
        for text in ("SIP user", "Server", "Live updates", "Connected",
                     re.compile(r"^Do not disturb: none of your phones rings"),
                     re.compile(r"^Names and photos stay on this computer")):
            wait_for(lambda: find(settings, text, "label"), repr(text))
    with s.step("Forwarding: when busy, hang up; Save"):
        press(wait_for(lambda: find(settings, re.compile(r"^Forwarding, ")), "the Forwarding row"))
        busy = wait_for(lambda: find(settings, re.compile(r"^When busy, ")), "'When busy'")
        press(busy)
        press(wait_for(lambda: find(app.accessible(), "Hang up"), "the 'Hang up' choice"))
        wait_for(lambda: find(settings, "When busy, Hang up"), "'When busy, Hang up'")
        press(wait_for(lambda: find(settings, "Save", "button"), "Save"))
        summary = wait_for(lambda: find(settings, re.compile(r"^Forwarding, ")),
                           "the settings with the Forwarding row").name
        log(f"forwarding row: {summary}")
    close_window(s, "Settings")
    settings = open_settings(s, app, window)
    with s.step("reopened, forwarding still hangs up on busy"):
        press(wait_for(lambda: find(settings, re.compile(r"^Forwarding, ")), "the Forwarding row"))
        wait_for(lambda: find(settings, "When busy, Hang up"), "'When busy, Hang up'")
    close_window(s, "Settings")

    settings = open_settings(s, app, window)
    with s.step("do not disturb on in Settings"):
        dnd = wait_for(lambda: dnd_switch(settings), "the Do not disturb switch")
        if checked(dnd):
            raise Failure("do not disturb is on from the start")
        press(dnd)
        wait_for(lambda: checked(dnd_switch(settings)), "do not disturb on")
    close_window(s, "Settings")
    panel = open_tray_panel(s, app)
    with s.step("the tray panel shows do not disturb on"):
        wait_for(lambda: checked(dnd_switch(panel)), "do not disturb on in the panel")
    with s.step("do not disturb off from the tray panel"):
        press(dnd_switch(panel))
        wait_for(lambda: not checked(dnd_switch(panel)), "do not disturb off")
        run("xdotool", "key", "Escape")

    # Named as a camera names it: the chooser lists it whatever the case of its ending.
    picture = os.path.join(os.environ["HOME"], "IMG_0001.PNG")
    run("convert", "-size", "240x180", "gradient:orange-navy", "png:" + picture)
    settings = open_settings(s, app, window)
    with s.step("Change picture opens the file chooser"):
        change = wait_for(lambda: find(settings, "Change picture", "button"), "Change picture")
        reveal(change)
        before = pixels(change)
        press(change)
        chooser = wait_for(lambda: find(app.accessible(), re.compile("Choose a picture")),
                           "the file chooser 'Choose a picture'")
        log(f"file chooser: {chooser.getRoleName()} {chooser.name!r}")
    with s.step("pick the picture in the chooser and Open it"):
        name = wait_for(lambda: find(chooser, "IMG_0001.PNG", "label"),
                        "IMG_0001.PNG in the chooser")
        click(name)
        press(wait_for(lambda: find(chooser, "Open", "button"), "the chooser's Open"))
        wait_for(lambda: find(app.accessible(), "Use", "button"), "the crop sheet's Use")
    with s.step("crop: Use uploads; the new picture shows"):
        press(find(app.accessible(), "Use", "button"))
        wait_for(lambda: pixels(find(settings, "Change picture", "button")) != before,
                 "the new picture on the Change picture button")
        wait_for(lambda: find(settings, "Remove picture", "button"), "'Remove picture'")
    with s.step("Tab through Settings: each control it reaches is in view, down to Sign out"):
        reached = tab_through(settings, "Tab", lambda name: name == "Sign out")
        if "Open at login" not in reached:
            raise Failure(f"Tab passed 'Open at login' by: {reached}")
    with s.step("Shift+Tab back up to Forwarding, each control in view; Return opens it"):
        tab_through(settings, "shift+Tab", lambda name: name.startswith("Forwarding, "))
        key("Return")
        press(wait_for(lambda: find(settings, re.compile(r"^When busy, ")), "'When busy'"))
        press(wait_for(lambda: find(app.accessible(), "Off", "menuitem"), "the 'Off' choice"))
        wait_for(lambda: find(settings, "When busy, Off"), "'When busy, Off'")
    with s.step("the server gone, Save: the error shows over Settings"):
        s.pbx.stop()
        press(wait_for(lambda: find(settings, "Save", "button"), "Save"))
        alert = wait_for(lambda: find(settings, "Error", pyatspi.ROLE_ALERT), "the alert in Settings")
        log(f"alert: {alert.description!r}")
        if find(window, "Error", pyatspi.ROLE_ALERT):
            raise Failure("the alert shows in the main window too")
    with s.step("OK: the editor stays with the draft, to save again"):
        press(wait_for(lambda: find(settings, "OK", "button"), "the alert's OK"))
        wait_for(lambda: not find(settings, "Error", pyatspi.ROLE_ALERT), "the alert to close")
        wait_for(lambda: find(settings, "When busy, Off"), "'When busy, Off' still in the editor")
        wait_for(lambda: find(settings, "Save", "button"), "Save still there")


def tab_through(window, keys, last):
    """Presses keys (Tab or shift+Tab) until the focused control's name is `last`; each control
    reached must lie in the window's scrolled view, below its heading. Returns their names."""
    wx, wy, ww, wh = extents(window)
    heading = find(window, None, "heading")
    top = sum(extents(heading)[1::2]) if heading else wy
    box = (wx, top, ww, wy + wh - top)

    def place(node):
        return (node.name, extents(node)) if node is not None else None

    reached = []
    while not reached or not last(reached[-1]):
        if len(reached) > 25:
            raise Failure(f"{keys} never reached the last control: {reached}")
        before = place(focused(window))
        key(keys)
        node = wait_for(lambda: (f := focused(window)) is not None and place(f) != before and f,
                        "the focus to move", timeout=10)
        reached.append(node.name)
        if not inside(node, box):
            raise Failure(f"{node.name!r} at {extents(node)} is out of the view {box}")
    log(f"{keys} reached: {reached}")
    return reached


def pixels(node):
    """What the screen shows where the control is."""
    x, y, w, h = extents(node)
    return subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "ppm:-"],
                          capture_output=True, check=True).stdout


def playing_streams():
    """The streams playing into the session's sound server (its null sink); a paused or
    finished player keeps its stream, corked."""
    out = run("pactl", "list", "sink-inputs")
    return re.findall(r"Corked: no", out)


def voicemail(s):
    """5. A message plays; closing the main window stops it; the list refreshes in place."""
    app = s.start()
    window = sign_in(s, app)
    section(s, window, "Voicemail")
    with s.step("open the 12-second message and play it"):
        vm_list = wait_for(lambda: find(window, "Voicemail", "list"), "the voicemail list")
        row = wait_for(lambda: find(vm_list, re.compile(r"\b0:12$"), "item"),
                       "the 12-second message in the list")
        log(f"message: {row.name}")
        click(row)
        press(wait_for(lambda: find(window, "Play", "button"), "Play"))
        wait_for(lambda: find(window, "Pause", "button"), "Pause (playing)")
        wait_for(playing_streams, "the message playing on the sound server")
    with s.step("close the main window: the playback stops"):
        close_main_window()
        # Well before the message would end by itself.
        wait_for(lambda: not playing_streams(), "the playback to stop", timeout=8)
    panel = open_tray_panel(s, app)
    with s.step("reopen the main window: the message is not playing"):
        press(wait_for(lambda: find(panel, "Open palvox KQ"), "the panel's 'Open palvox KQ'"))
        window = main_window(app)
        wait_for(lambda: find(window, "Voicemail", "list"), "the voicemail list")
        if find(window, "Pause", "button"):
            raise Failure("the message still shows Pause")
    section(s, window, "Recents")
    with s.step("back to Voicemail: the list shows at once, refreshed in place"):
        press(wait_for(lambda: section_tab(window, "Voicemail"), "the Voicemail tab"))
        vm_list = wait_for(lambda: find(window, "Voicemail", "list"), "the voicemail list")
        wait_for(lambda: find(vm_list, role="item"), "the messages")


def address_book(s):
    """The address book's setting: its state shown in the settings; switched off, the
    directory's prompt leads to that setting, which turns it on again."""
    app = s.start()
    window = sign_in(s, app)
    switch_name = "Contacts from address book"
    settings = open_settings(s, app, window)
    with s.step("the address book's switch is on and says what it found"):
        switch = wait_for(lambda: find(settings, switch_name, "check"), "the address book's switch")
        wait_for(lambda: checked(find(settings, switch_name, "check")), "the switch on")
        wait_for(lambda: re.match(r"^(\d+ contacts with a phone number|Not available on this "
                                  r"desktop)$", find(settings, switch_name, "check").description),
                 "the address book's state")
    with s.step("turn it off"):
        press(switch)
        wait_for(lambda: not checked(find(settings, switch_name, "check")), "the switch off")
        wait_for(lambda: find(settings, switch_name, "check").description == "Off", "the state 'Off'")
    close_window(s, "Settings")
    section(s, window, "Directory")
    with s.step("the directory offers 'Allow contacts in Settings'"):
        prompt = wait_for(lambda: find(window, "Allow contacts in Settings", "button"),
                          "'Allow contacts in Settings'")
    with s.step("Return on the prompt opens the settings at the switch, which has the focus"):
        # From the keyboard: the row lies at the end of a long list.
        prompt.queryComponent().grabFocus()
        wait_for(lambda: prompt.getState().contains(pyatspi.STATE_FOCUSED), "the prompt focused",
                 timeout=15)
        run("xdotool", "key", "Return")
        settings = app.window("Settings")
        switch = wait_for(lambda: find(settings, switch_name, "check"), "the address book's switch")
        wait_for(lambda: switch.getState().contains(pyatspi.STATE_FOCUSED), "the switch focused")
    with s.step("turn it on again: the prompt gives way or asks to show the contacts"):
        press(switch)
        wait_for(lambda: checked(find(settings, switch_name, "check")), "the switch on")
        wait_for(lambda: not find(window, "Allow contacts in Settings", "button"),
                 "the prompt changed")


# --- the keyboard and the accessibility actions ------------------------------------------

def focused(root):
    """The control under root that has the keyboard focus, as a screen reader is told: the
    innermost focused one (a list whose row has the focus says it is focused too)."""
    found, deepest = None, -1
    for node, depth in walk(root):
        try:
            if depth > deepest and node.getState().contains(pyatspi.STATE_FOCUSED):
                found, deepest = node, depth
        except Exception:
            continue
    return found


def key(name):
    run("xdotool", "key", name)


def inside(node, box):
    x, y, w, h = extents(node)
    bx, by, bw, bh = box
    return bx <= x and by <= y and x + w <= bx + bw and y + h <= by + bh


def focused_row(window, rows):
    """The focused node when it is a row of the list `rows`, else None."""
    node = focused(window)
    if node is None or node.getRole() != pyatspi.ROLE_LIST_ITEM:
        return None
    parent = node.parent
    return node if parent is not None and parent.getRole() == pyatspi.ROLE_LIST and \
        parent.name == rows.name else None


def in_list(node):
    """Whether the control lies in a row of a list."""
    parent = node.parent
    while parent is not None and parent.getRole() != pyatspi.ROLE_FRAME:
        if parent.getRole() == pyatspi.ROLE_LIST_ITEM:
            return True
        parent = parent.parent
    return False


def tab_to_row(window, rows):
    """Presses Tab until a row of the list `rows` has the focus; returns that row."""
    def tabbed():
        if focused_row(window, rows):
            return True
        key("Tab")
        return False
    wait_for(tabbed, f"Tab to reach a row of {rows.name}", timeout=30, interval=0.3)
    return focused_row(window, rows)


def first_shown(rows):
    shown = shown_rows(rows)
    return shown[0] if shown else None


def tab_to_first_row(window, rows):
    """Tab from the field before the list `rows` gives the focus to its first row shown."""
    key("Tab")
    wait_for(lambda: (r := focused_row(window, rows)) and r.name == first_shown(rows).name,
             f"the focus on the first row shown in {rows.name}", timeout=10)
    return focused_row(window, rows)


def tab_out(window, rows):
    """One Tab from a row of `rows` leaves the list."""
    key("Tab")
    wait_for(lambda: not focused_row(window, rows), "the focus to leave the list", timeout=10)


def one_tab_stop(s, window, rows, box, downs):
    """The list `rows` (its view within `box`) is one Tab stop: Tab reaches a row, the next Tab
    leaves the list at once and Shift+Tab comes back to the same row; Down moves from row to
    row, the focused row in view. Returns the row focused after `downs` presses of Down."""
    with s.step(f"Tab comes to the {rows.name} list: one of its rows has the focus"):
        first = tab_to_row(window, rows)
        log(f"focused: {first.name}")
    with s.step(f"Tab leaves the {rows.name} list at once, Shift+Tab comes back to the same row"):
        tab_out(window, rows)
        key("shift+Tab")
        wait_for(lambda: (r := focused_row(window, rows)) and r.name == first.name,
                 "the focus back on the same row", timeout=10)
    with s.step(f"Down moves from row to row in {rows.name}, the focused row always in view"):
        for _ in range(downs):
            key("Down")
        wait_for(lambda: (r := focused_row(window, rows)) and r.name != first.name and
                 inside(r, box), "the focused row in the list's view", timeout=10)
        row = focused_row(window, rows)
        log(f"focused after {downs} x Down: {row.name}")
    return row


def acts(s, what, node, done):
    """Invokes the control's accessibility action, as a screen reader does, and waits for
    `done`, what a click would have done."""
    with s.step(f"the accessibility action of {what}"):
        do_action(node)
        wait_for(done, f"{what} to do what a click does")


def add_contact(s, vcard):
    """Puts a contact into the desktop's own address book, as an address-book app does."""
    with s.step("a contact in the address book"):
        import gi
        gi.require_version("EDataServer", "1.2")
        gi.require_version("EBook", "1.2")
        gi.require_version("EBookContacts", "1.2")
        from gi.repository import EBook, EBookContacts, EDataServer
        registry = EDataServer.SourceRegistry.new_sync(None)
        # Without waiting for the book to say it is online: a local book never does.
        book = EBook.BookClient.connect_sync(registry.ref_builtin_address_book(), 0xFFFFFFFF,
                                             None)
        book.add_contact_sync(EBookContacts.Contact.new_from_vcard(vcard),
                              EBookContacts.BookOperationFlags.NONE, None)


def shown_rows(rows):
    """The rows of the list `rows` that a screen reader is told are showing, top to bottom."""
    found = [n for n in find_all(rows, role="item")
             if n.getState().contains(pyatspi.STATE_SHOWING)]
    return sorted(found, key=lambda n: extents(n)[1])


def rows_shown_once(s, rows, unique_names=False):
    """Every row of `rows` that is said to show lies in the list's view and is one element (no
    row inside a row); with `unique_names` (a list whose rows all have names of their own), no
    name is said to show twice."""
    with s.step(f"the {rows.name} list holds what it shows, once"):
        box = extents(rows)
        shown = shown_rows(rows)
        if not shown:
            raise Failure("no row shows")
        outside = [n.name for n in shown if not overlaps(extents(n), box)]
        if outside:
            raise Failure(f"rows out of the list's view said to show: {outside}")
        nested = [n.name for n in find_all(rows, role="item", visible=False)
                  if find_all(n, role="item", visible=False)[1:]]
        if nested:
            raise Failure(f"rows holding rows: {nested}")
        names = [n.name for n in shown]
        twice = sorted({name for name in names if names.count(name) > 1})
        if unique_names and twice:
            raise Failure(f"rows shown twice: {twice}")


def overlaps(box, view):
    x, y, w, h = box
    vx, vy, vw, vh = view
    return x < vx + vw and vx < x + w and y < vy + vh and vy < y + h


def keyboard(s):
    """A list is one Tab stop whose arrows move within it, and the focused row is in view, with
    the address book holding a contact and after a search; the sidebar's focus is on the
    chosen section; the lists hold what they show, once; the voicemail rows can be focused and
    acted on; no two buttons share a name; every kind of control does through its
    accessibility action what a click does."""
    add_contact(s, "BEGIN:VCARD\nVERSION:3.0\nFN:Olga Contact\nN:Contact;Olga;;;\n"
                   "TEL;TYPE=CELL:+49 170 5550123\nEND:VCARD")
    app = s.start()
    window = main_window(app)
    with s.step("sign in through the button's accessibility action"):
        button = wait_for(lambda: find(window, "Sign in with palvox KQ", "button"),
                          "the button 'Sign in with palvox KQ'")
        do_action(button)
        wait_for(lambda: find(window, "Sections", "tablist"), "the signed-in sections",
                 timeout=120)
    wait_online(s, window)

    acts(s, "the section tab Recents", wait_for(lambda: section_tab(window, "Recents"),
                                              "the Recents tab"),
         lambda: selected(section_tab(window, "Recents")))
    rows = wait_for(lambda: find(window, "Recents", "list"), "the Recents list")
    wait_for(lambda: len(find_all(rows, role="item")) > 5, "the calls in Recents")
    box = extents(rows)

    with s.step("no two buttons of the main window share a name (but a list's rows' own)"):
        names = [n.name for n, _ in walk(window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and
                 is_visible(n) and not in_list(n)]
        twice = sorted({name for name in names if names.count(name) > 1})
        if twice:
            raise Failure(f"buttons named alike: {twice}")

    row = one_tab_stop(s, window, rows, box, 20)
    with s.step("scrolled away and back with Shift+Tab: the focused row is brought into view"):
        tab_out(window, rows)
        bx, by, bw, bh = box
        run("xdotool", "mousemove", str(bx + bw // 2), str(by + bh // 2))
        for _ in range(15):
            run("xdotool", "click", "4")
        key("shift+Tab")
        wait_for(lambda: (r := focused_row(window, rows)) and r.name == row.name and
                 inside(r, box), "the focused row in view again", timeout=10)

    rows_shown_once(s, rows)

    section(s, window, "Directory")
    people = wait_for(lambda: find(window, "Directory", "list"), "the directory list")
    wait_for(lambda: len(find_all(people, role="item")) > 5, "the colleagues in the directory")
    wait_for(lambda: find(people, re.compile(r"^Olga Contact, "), "item", visible=False),
             "the address book's contact below the colleagues")
    box = extents(people)
    one_tab_stop(s, window, people, box, 10)
    search = find(window, "Search the directory")
    with s.step("a search that finds colleagues and no contact: Tab lands on the first row "
                "shown, Down keeps the focus on a row"):
        click(search)
        type_into(search, "chlo")
        wait_for(lambda: first_shown(people).name.startswith("Chloé Dubois, "),
                 "Chloé Dubois found")
        tab_to_first_row(window, people)
        key("Down")
        wait_for(lambda: focused_row(window, people), "the focus on a row after Down",
                 timeout=10)
    with s.step("a search that finds only the contact, then none: Tab lands on the first row "
                "shown each time, and Down moves on from it"):
        for text in ("olga", ""):
            search.queryComponent().grabFocus()
            key("ctrl+a")
            key("BackSpace")
            if text:
                run("xdotool", "type", "--delay", "30", text)
                wait_for(lambda: first_shown(people).name.startswith("Olga Contact, "),
                         "the contact found")
            else:
                wait_for(lambda: len(shown_rows(people)) > 5, "every row again")
            first = tab_to_first_row(window, people)
        key("Down")
        wait_for(lambda: (r := focused_row(window, people)) and r.name != first.name and
                 inside(r, box), "the next row focused")
    with s.step("search 'ch'"):
        click(search)
        type_into(search, "ch")
        wait_for(lambda: any(r.name.startswith("Renée Fischer, ") for r in shown_rows(people)),
                 "the rows found")
    rows_shown_once(s, people, unique_names=True)

    with s.step("Tab into the sections: the chosen one, Directory, has the focus; Space keeps "
                "it, Down takes the focus and the choice to Keypad, whose screen leaves the "
                "focus there"):
        def tab_reached():
            node = focused(window)
            if node is not None and node.getRole() == pyatspi.ROLE_PAGE_TAB:
                return node
            key("Tab")
            return None
        tab = wait_for(tab_reached, "Tab to reach the sections", timeout=30, interval=0.3)
        if tab.name != "Directory" or not selected(tab):
            raise Failure(f"the focus is on {tab.name!r}, not on the chosen section")
        key("space")
        def focused_tab(name):
            node = focused(window)
            return node is not None and node.getRole() == pyatspi.ROLE_PAGE_TAB and \
                node.name == name and selected(node)
        wait_for(lambda: focused_tab("Directory"), "Directory still chosen and focused",
                 timeout=10)
        key("Down")
        wait_for(lambda: focused_tab("Keypad"), "the tab Keypad chosen and focused", timeout=10)

    section(s, window, "Voicemail")
    vm_list = wait_for(lambda: find(window, "Voicemail", "list"), "the voicemail list")
    wait_for(lambda: find(vm_list, role="item"), "the messages")
    rows_shown_once(s, vm_list)
    with s.step("Tab comes to the voicemail list: a row has the focus and says it can"):
        message = tab_to_row(window, vm_list)
        if not message.getState().contains(pyatspi.STATE_FOCUSABLE):
            raise Failure(f"the row {message.name!r} is not focusable")
    acts(s, "a voicemail row (it opens)", message,
         lambda: find(window, "Play", "button"))
    acts(s, "Play", find(window, "Play", "button"), lambda: find(window, "Pause", "button"))
    acts(s, "Pause", find(window, "Pause", "button"), lambda: find(window, "Play", "button"))
    with s.step("the Menu key opens the row's menu"):
        message.queryComponent().grabFocus()
        wait_for(lambda: focused_row(window, vm_list), "the row focused", timeout=10)
        key("Menu")
        item = wait_for(lambda: find(app.accessible(), re.compile(r"^Mark as (un)?read$"),
                                     "menuitem"), "the menu's 'Mark as read'")
        before = item.name
    acts(s, f"the menu item {before!r}", item,
         lambda: (m := focused_row(window, vm_list) or find(vm_list, message.name, "item")) and
         (m.name.startswith("Unread, ") == (before == "Mark as unread")))

    section(s, window, "Keypad")

    def tab_stops(names):
        for name in names:
            key("Tab")
            wait_for(lambda: (f := focused(window)) is not None and f.name == name,
                     f"{name!r} focused", timeout=10)

    with s.step("from the empty pad Tab stops at Call, greyed out, and not at the hidden "
                "Delete"):
        # A click on the number line gives the pad the typing.
        click(wait_for(lambda: find(window, "No number entered"), "the empty number line"))
        tab_stops(["Call"])
        key("Tab")
        wait_for(lambda: (f := focused(window)) is not None and f.name != "Call",
                 "the focus to move on", timeout=10)
        if focused(window).name == "Delete":
            raise Failure("the hidden Delete has the focus")
    for digit in "1002":
        acts(s, f"the key {digit}", wait_for(lambda: find(window, digit, "button"), digit),
             lambda: True)
    with s.step("the keys typed 1002"):
        wait_for(lambda: find(window, "1002"), "1002 in the number field", timeout=10)
    with s.step("from the pad Tab stops at Call, then at Delete"):
        click(find(window, "1002"))
        tab_stops(["Call", "Delete"])
    acts(s, "Delete", find(window, "Delete", "button"), lambda: find(window, "100"))

    acts(s, "the Settings gear", find(window, "Settings", "button"),
         lambda: app.window("Settings", timeout=5))
    settings = app.window("Settings")
    dnd = wait_for(lambda: dnd_switch(settings), "the Do not disturb switch")
    acts(s, "the Do not disturb switch", dnd, lambda: checked(dnd_switch(settings)))
    acts(s, "the Do not disturb switch again", dnd,
         lambda: not checked(dnd_switch(settings)))
    forwarding = wait_for(lambda: find(settings, re.compile(r"^Forwarding, ")), "Forwarding")
    acts(s, "the Forwarding row", forwarding,
         lambda: find(settings, re.compile(r"^When busy, ")))
    acts(s, "the 'When busy' field", find(settings, re.compile(r"^When busy, ")),
         lambda: find(app.accessible(), "Hang up", "menuitem"))
    acts(s, "the menu item 'Hang up'", find(app.accessible(), "Hang up", "menuitem"),
         lambda: find(settings, "When busy, Hang up"))
    acts(s, "Back to Settings", find(settings, "Back to Settings", "button"),
         lambda: find(settings, "Sign out", "button"))
    acts(s, "Sign out", find(settings, "Sign out", "button"),
         lambda: find(settings, "Sign out, keep the device", "button"))
    with s.step("Escape closes the sign-out question"):
        key("Escape")
        wait_for(lambda: not find(settings, "Sign out, keep the device", "button"),
                 "the question to close")
    close_window(s, "Settings")


def status(s):
    """What the user is told of the phone's state: the settings open over the main window; with
    do-not-disturb on the status says so and a call the server turned away is in Recents; a
    server that goes away greys out Call with the reason, and once it is back the phone is
    online again without waiting out its back-off; a dead "Other server" says why at once, and
    the sign-in is taken back to the default server in one click."""
    app = s.start(keep_state=True)
    window = sign_in(s, app)

    with s.step("Settings open over the main window"):
        press(wait_for(lambda: find(window, "Settings", "button"), "Settings"))
        app.window("Settings")
        main_id = [w for w in x_windows(TITLE) if x_geometry(w)[2] > 400][0]
        settings_id = wait_for(lambda: x_windows("Settings"), "the X window 'Settings'")[0]
        mx, my, mw, mh = x_geometry(main_id)
        sx, sy, sw, sh = x_geometry(settings_id)
        log(f"main window {mw}x{mh} at {mx},{my}; settings {sw}x{sh} at {sx},{sy}")
        # Centred on the main window as far as the screen lets it be.
        if abs((sx + sw // 2) - (mx + mw // 2)) > 40 or not (my - 40 <= sy <= my + mh // 2):
            raise Failure(f"the settings at {sx},{sy} are not over the main window at {mx},{my}")
    settings = app.window("Settings")
    with s.step("do not disturb on: the status says so, not 'Online'"):
        press(wait_for(lambda: dnd_switch(settings), "the Do not disturb switch"))
        wait_for(lambda: checked(dnd_switch(settings)), "do not disturb on")
        wait_for(lambda: find(window, "Status: Do not disturb", "button"),
                 "'Status: Do not disturb' in the main window", timeout=15)
        wait_for(lambda: computer_status(settings) == "Do not disturb",
                 "the state in the settings")
    close_window(s, "Settings")

    section(s, window, "Recents")
    rows = wait_for(lambda: find(window, "Recents", "list"), "the Recents list")
    colleague = re.search(r"^sip colleague (\d+) \((.*)\) answers", open(s.pbx.out).read(),
                          re.M)
    name = colleague.group(2) or colleague.group(1)
    with s.step(f"{name} calls while do not disturb is on: the call is in Recents"):
        before = len(find_all(rows, re.compile(rf"^{re.escape(name)}, "), "item"))
        s.pbx.ring()
        wait_for(lambda: len(find_all(rows, re.compile(rf"^{re.escape(name)}, "), "item")) >
                 before, f"a new call from {name} in Recents", timeout=30)
        if x_windows("Call"):
            raise Failure("the call rang here though do not disturb is on")

    settings = open_settings(s, app, window)
    with s.step("do not disturb off again: 'Online'"):
        press(wait_for(lambda: dnd_switch(settings), "the Do not disturb switch"))
        wait_for(lambda: not checked(dnd_switch(settings)), "do not disturb off")
        wait_for(lambda: find(window, "Status: Online", "button"), "'Status: Online'", timeout=15)
    close_window(s, "Settings")

    section(s, window, "Keypad")
    log_start = len(open(app.log_path).read())

    def logged_since(start, text):
        return open(app.log_path).read()[start:].count(text)

    with s.step("the server goes away: Call is greyed out and says why"):
        s.pbx.stop()
        wait_for(lambda: find(window, "Status: Offline", "button"), "'Status: Offline'",
                 timeout=120)
        for digit in "1002":
            press(wait_for(lambda: find(window, digit, "button"), f"the key {digit}"))
        # (Qt 6.4 tells the accessibility bus nothing of a Qt Quick item's being disabled:
        # Call says why it is greyed out in its description.)
        call = find(window, "Call", "button")
        log(f"Call's description: {call.description!r}")
        if not call.description.startswith("Offline: "):
            raise Failure(f"Call does not say why it is greyed out: {call.description!r}")
    with s.step("the server stays away until the phone's tries are far apart"):
        # The phone's own tries come some 25 s apart from the sixth failure on.
        wait_for(lambda: logged_since(log_start, "palvox_core: registration failed (") >= 6,
                 "six failed registrations", timeout=120)
    with s.step("the server comes back: Online as soon as the app hears from it"):
        s.pbx.restart()
        back = time.monotonic()
        # Showing Recents asks the server for the calls: its answer brings the phone back.
        press(wait_for(lambda: section_tab(window, "Recents"), "the Recents tab"))
        wait_for(lambda: find(window, "Status: Online", "button"), "'Status: Online'",
                 timeout=120)
        log(f"online {time.monotonic() - back:.1f} s after the server was back")
    section(s, window, "Keypad")
    with s.step("Call no longer says anything against it"):
        wait_for(lambda: find(window, "Call", "button").description == "",
                 "Call without a reason against it")

    settings = open_settings(s, app, window)
    with s.step("Settings → Sign out, keep the device"):
        press(wait_for(lambda: find(settings, "Sign out", "button"), "Sign out"))
        press(wait_for(lambda: find(settings, "Sign out, keep the device", "button"),
                       "'Sign out, keep the device'"))
        wait_for(lambda: find(window, "Sign in with palvox KQ", "button"), "the sign-in screen")
    with s.step("Other server: an address where nothing answers"):
        press(find(window, "Other server", "button"))
        field = wait_for(lambda: find(window, "Server address"), "the address field")
        field.queryComponent().grabFocus()
        wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), "the field focused",
                 timeout=15)
        key("ctrl+a")
        run("xdotool", "type", "--delay", "30", "http://127.0.0.1:9")
        key("Return")
        wait_for(lambda: not find(window, "Server address"), "the dialog to close")
    with s.step("Sign in: no waiting for the browser, the reason why at once"):
        press(find(window, "Sign in with palvox KQ", "button"))
        reason = wait_for(lambda: find(window, re.compile(r"^http://127\.0\.0\.1:9 does not "
                                                         r"answer")), "the reason", timeout=30)
        log(f"the sign-in says: {reason.name}")
        if find(window, "Continue in your browser."):
            raise Failure("still waiting for the browser")
    with s.step("Other server → Use the default server, then Sign in works"):
        press(find(window, "Other server", "button"))
        press(wait_for(lambda: find(window, "Use the default server", "button"),
                       "'Use the default server'"))
        wait_for(lambda: not find(window, "Server address"), "the dialog to close")
    sign_in(s, app)


def participant_tile(call, name):
    """A participant's tile in the conference view: the host's tiles are buttons named after
    the participant."""
    return find(call, name, "button")


def conference(s):
    """Merge two calls: one conference the user hears, mutes, adds to and ends; the host's
    menu on a participant mutes one from the keyboard and removes one through the
    accessibility action."""
    app, call = signed_in_call(s)
    colleague = add_colleague_and_swap(s, app, call)

    with s.step("Merge: one conference, nothing left on hold"):
        press(wait_for(lambda: find(call, "Merge", "button"), "Merge in the held-call strip"))
        wait_for(lambda: find(call, "Conference · 3", "heading"), "'Conference · 3'")
        wait_for(lambda: not find(call, re.compile(r", on hold$")), "the held call to go")
        wait_for(lambda: connected(call), "the call's running time")
        if find(call, "Resume", "button"):
            raise Failure("the call in the conference is on hold")
        wait_for(lambda: find(call, "Add call", "button") and
                 find(call, "Add call", "button").getState().contains(pyatspi.STATE_ENABLED),
                 "Add call enabled")
    check_fits(s, app, "conference")

    with s.step("a right click on a participant's tile opens its menu, also while the main "
                "window is the active one; Escape closes it"):
        tile = wait_for(lambda: participant_tile(call, "1002"), "the tile of 1002")
        main_id = [w for w in x_windows(TITLE) if x_geometry(w)[2] > 400][0]
        run("xdotool", "windowactivate", "--sync", str(main_id))
        x, y, w, h = extents(tile)
        run("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 3), "click", "3")
        wait_for(lambda: find(call, "Remove from conference", "menuitem"), "the participant menu")
        run("xdotool", "key", "Escape")
        wait_for(lambda: not find(call, "Remove from conference", "menuitem"), "the menu to close")

    with s.step("Tab reaches the tiles as one stop, the arrows move between them, Space opens "
                "a tile's menu and after Escape the focus is on that tile again"):
        names = ("1002", colleague_name(s, colleague))

        def focused_tiles():
            return [t for t in find_all(call) if t.name in names + ("You",)
                    and t.getState().contains(pyatspi.STATE_FOCUSED)]

        def tab_to_tiles():
            run("xdotool", "key", "Tab")
            return focused_tiles()
        wait_for(tab_to_tiles, "Tab to reach the tiles", timeout=30, interval=0.3)

        def right_to_a_managed_tile():
            run("xdotool", "key", "Right")
            return [t for t in focused_tiles() if t.name in names]
        tile = wait_for(right_to_a_managed_tile, "Right to reach a participant's tile",
                        timeout=10, interval=0.3)[0]
        name = tile.name
        run("xdotool", "key", "Tab")
        if focused_tiles():
            raise Failure("Tab moved from tile to tile")
        run("xdotool", "key", "shift+Tab")
        wait_for(lambda: [t for t in focused_tiles() if t.name == name],
                 f"Shift+Tab back on the tile of {name}")
        run("xdotool", "key", "space")
        wait_for(lambda: find(call, "Remove from conference", "menuitem"), "the participant menu")
        run("xdotool", "key", "Escape")
        wait_for(lambda: not find(call, "Remove from conference", "menuitem"), "the menu to close")
        wait_for(lambda: [t for t in focused_tiles() if t.name == name],
                 f"the focus back on the tile of {name}")

    with s.step("mute 1002 from the keyboard: its tile, Return, the menu's Mute"):
        tile = wait_for(lambda: participant_tile(call, "1002"), "the tile of 1002")
        tile.queryComponent().grabFocus()
        wait_for(lambda: tile.getState().contains(pyatspi.STATE_FOCUSED), "the tile focused",
                 timeout=15)
        run("xdotool", "key", "Return")
        wait_for(lambda: find(call, "Mute", "menuitem"), "the participant menu's Mute")
        run("xdotool", "key", "Down", "Return")
        wait_for(lambda: "Muted" in (participant_tile(call, "1002").description or ""),
                 "1002 shown muted")
        if find(call, "Mute", "menuitem"):
            raise Failure("the participant menu stayed open")

    with s.step(f"remove {colleague} through the accessibility action: its tile's Press, the "
                "menu's Remove, then Remove in the question"):
        name = colleague_name(s, colleague)
        tile = wait_for(lambda: participant_tile(call, name), f"the tile of {name}")
        do_action(tile)
        remove = wait_for(lambda: find(call, "Remove from conference", "menuitem"),
                          "the participant menu's 'Remove from conference'")
        do_action(remove)
        confirm = wait_for(lambda: find(call, "Remove", "button"), "the question's Remove")
        do_action(confirm)
        wait_for(lambda: find(call, "Conference · 2", "heading"), "'Conference · 2'")

    with s.step("the user's own Mute mutes the call"):
        press(find(call, "Mute", "button"))
        wait_for(lambda: find(call, "Mute", "button").getState().contains(pyatspi.STATE_CHECKED),
                 "Mute on")
        press(find(call, "Mute", "button"))

    with s.step("Add call adds a participant to the conference"):
        press(find(call, "Add call", "button"))
        field = wait_for(lambda: find(call, "Name or number"), "the sheet's search field")
        type_into(field, "+4930555123")
        run("xdotool", "key", "Return")
        wait_for(lambda: find(call, "Conference · 3", "heading"), "'Conference · 3' again")
    check_fits(s, app, "a participant added")

    with s.step("End ends the one call: the call window goes"):
        press(find(call, "End", "button"))
        wait_for(lambda: not x_windows("Call"), "the call window to close")


def colleague_name(s, number):
    """The directory name of the colleague with this extension, as the tiles show it."""
    company = json.load(open(os.path.join(os.environ["KQ_SOURCE_DIR"], "tools", "devpbx",
                                          "data", "company.json")))
    return next(u["name"] for u in company["users"] if u.get("extension") == number)


SCENARIOS = {
    "status": status,
    "keyboard": keyboard,
    "conference": conference,
    "address_book": address_book,
    "voicemail": voicemail,
    "settings": settings,
    "queues": queues,
    "fresh_start": fresh_start,
    "call_steps": call_steps,
    "incoming": incoming,
    "tray": tray,
    "no_tray": no_tray,
    "late_tray": late_tray,
    "sign_out_in": sign_out_in,
    "offline": offline,
}

if __name__ == "__main__":
    raise SystemExit(main(SCENARIOS))
