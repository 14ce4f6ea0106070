#!/usr/bin/python3
"""The end-to-end scenarios: e2e/scenarios.py NAME runs one on the desktop that
scripts/with-services --desktop makes (see CMakeLists.txt)."""
import json
import os
import re
import subprocess

import dbus
import pyatspi

from desk import (Failure, children, click, do_action, extents, find, find_all, is_visible, log, main,
                  press, reveal, walk, run, wait_for, x_frame_extents, x_geometry, x_is_mapped,
                  x_windows)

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


def tray_panel(app):
    def lookup():
        for node in children(app.accessible()):
            if is_visible(node) and find(node, "Number or extension"):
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


def open_tray_panel(s, app):
    with s.step("click the tray item: its panel opens"):
        item = wait_for(tray_item, "the tray item")
        item.Activate(dbus.Int32(1200), dbus.Int32(10),
                      dbus_interface="org.kde.StatusNotifierItem")
        return tray_panel(app)


def type_into(node, text):
    """Focuses a text field and types into it with the keyboard."""
    node.queryComponent().grabFocus()
    wait_for(lambda: node.getState().contains(__import__("pyatspi").STATE_FOCUSED),
             f"the focus in {node.name!r}", timeout=15)
    run("xdotool", "type", "--delay", "30", text)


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
        wait_for(lambda: find(call, "Call statistics", visible=False), "the statistics panel")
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
    """3. A colleague calls: the notification offers Answer and Decline; Answer from it connects;
    a second call is declined from it."""
    app = s.start()
    sign_in(s, app)
    with s.step("the colleague calls: a notification with Answer and Decline"):
        s.pbx.ring()
        wait_for(lambda: displayed_notifications() > 0, "a notification")
        call = call_window(app)
        wait_for(lambda: find(call, "Answer", "button"), "Answer in the call window")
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
    """8. The tray item's title is "palvox KQ", its panel dials (without Qt Widgets in the app);
    closing the main window leaves the app in the tray."""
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
    panel = open_tray_panel(s, app)
    with s.step("the panel dials 1002"):
        field = find(panel, "Number or extension")
        type_into(field, "1002")
        press(wait_for(lambda: find(panel, "Call", "button"), "the panel's Call"))
        call = call_window(app)
        wait_for(lambda: connected(call), "the call to connect")
    end_all_calls(s, app)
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


def checked(node):
    return node.getState().contains(__import__("pyatspi").STATE_CHECKED)


def settings(s):
    """6. Forwarding persists after reopening; do-not-disturb mirrors in the tray; a profile
    picture is chosen, cropped and uploaded."""
    app = s.start()
    window = sign_in(s, app)
    settings = open_settings(s, app, window)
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
        dnd = wait_for(lambda: find(settings, "Do not disturb"), "the Do not disturb switch")
        if checked(dnd):
            raise Failure("do not disturb is on from the start")
        press(dnd)
        wait_for(lambda: checked(find(settings, "Do not disturb")), "do not disturb on")
    close_window(s, "Settings")
    panel = open_tray_panel(s, app)
    with s.step("the tray panel shows do not disturb on"):
        wait_for(lambda: checked(find(panel, "Do not disturb")), "do not disturb on in the panel")
    with s.step("do not disturb off from the tray panel"):
        press(find(panel, "Do not disturb"))
        wait_for(lambda: not checked(find(panel, "Do not disturb")), "do not disturb off")
        run("xdotool", "key", "Escape")

    picture = os.path.join(os.environ["HOME"], "me.png")
    run("convert", "-size", "240x180", "gradient:orange-navy", picture)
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
        name = wait_for(lambda: find(chooser, "me.png", "label"), "me.png in the chooser")
        click(name)
        press(wait_for(lambda: find(chooser, "Open", "button"), "the chooser's Open"))
        wait_for(lambda: find(app.accessible(), "Use", "button"), "the crop sheet's Use")
    with s.step("crop: Use uploads; the new picture shows"):
        press(find(app.accessible(), "Use", "button"))
        wait_for(lambda: pixels(find(settings, "Change picture", "button")) != before,
                 "the new picture on the Change picture button")
        wait_for(lambda: find(settings, "Remove picture", "button"), "'Remove picture'")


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
        switch = wait_for(lambda: find(settings, switch_name), "the address book's switch")
        wait_for(lambda: checked(find(settings, switch_name)), "the switch on")
        wait_for(lambda: re.match(r"^(\d+ contacts with a phone number|Not available on this "
                                  r"desktop)$", find(settings, switch_name).description),
                 "the address book's state")
    with s.step("turn it off"):
        press(switch)
        wait_for(lambda: not checked(find(settings, switch_name)), "the switch off")
        wait_for(lambda: find(settings, switch_name).description == "Off", "the state 'Off'")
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
        switch = wait_for(lambda: find(settings, switch_name), "the address book's switch")
        wait_for(lambda: switch.getState().contains(pyatspi.STATE_FOCUSED), "the switch focused")
    with s.step("turn it on again: the prompt gives way or asks to show the contacts"):
        press(switch)
        wait_for(lambda: checked(find(settings, switch_name)), "the switch on")
        wait_for(lambda: not find(window, "Allow contacts in Settings", "button"),
                 "the prompt changed")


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

    with s.step("Tab reaches a participant's tile, Space opens its menu"):
        def focused_tile():
            run("xdotool", "key", "Tab")
            return [t for t in find_all(call, role="button")
                    if t.getState().contains(pyatspi.STATE_FOCUSED)
                    and t.name in ("1002", colleague_name(s, colleague))]
        wait_for(focused_tile, "Tab to reach a tile", timeout=30, interval=0.3)
        run("xdotool", "key", "space")
        wait_for(lambda: find(call, "Remove from conference", "menuitem"), "the participant menu")
        run("xdotool", "key", "Escape")
        wait_for(lambda: not find(call, "Remove from conference", "menuitem"), "the menu to close")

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
    "sign_out_in": sign_out_in,
    "offline": offline,
}

if __name__ == "__main__":
    raise SystemExit(main(SCENARIOS))
