"""Drives palvox KQ on the desktop scripts/with-services --desktop makes, as a person does:
controls are found in the accessibility tree by role and name, pressed through their actions
or typed into with the keyboard; windows are moved and closed through the window manager.

Every wait polls a condition with a generous timeout (the app under test is a sanitizer
build); nothing waits a fixed time. A failing step saves a screenshot and names its path."""
import contextlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import urllib.request

import pyatspi

WAIT = float(os.environ.get("KQ_E2E_WAIT", "60"))

# libatspi gives up on a call the app has not answered within 0.8 s (15 s in the app's first
# seconds), made for a screen reader that must not hang on a stuck app; the sanitizer build on two
# busy cores takes longer while it builds a window, and the step then failed with "Did not
# receive a reply". A stuck app is still found: by the step's own wait, or by this.
pyatspi.setTimeout(20000, 120000)


class Failure(Exception):
    pass


def log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def wait_for(condition, what, timeout=WAIT, interval=0.2):
    """Returns the first truthy value of condition(), or fails naming what was awaited."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the tree changes under us while we read it
            last_error = error
        if time.monotonic() > deadline:
            extra = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}{extra}")
        time.sleep(interval)


# --- the accessibility tree ---------------------------------------------------------------

ROLES = {
    "button": pyatspi.ROLE_PUSH_BUTTON,
    "toggle": pyatspi.ROLE_TOGGLE_BUTTON,
    "check": pyatspi.ROLE_CHECK_BOX,
    "label": pyatspi.ROLE_LABEL,
    "text": pyatspi.ROLE_ENTRY,
    "tab": pyatspi.ROLE_PAGE_TAB,
    "tablist": pyatspi.ROLE_PAGE_TAB_LIST,
    "window": pyatspi.ROLE_FRAME,
    "dialog": pyatspi.ROLE_DIALOG,
    "list": pyatspi.ROLE_LIST,
    "item": pyatspi.ROLE_LIST_ITEM,
    "heading": pyatspi.ROLE_HEADING,
    "slider": pyatspi.ROLE_SLIDER,
    "menuitem": pyatspi.ROLE_MENU_ITEM,
    "radio": pyatspi.ROLE_RADIO_BUTTON,
    "combo": pyatspi.ROLE_COMBO_BOX,
    "image": pyatspi.ROLE_IMAGE,
    "progress": pyatspi.ROLE_PROGRESS_BAR,
    "tooltip": pyatspi.ROLE_TOOL_TIP,
}


def role_name(node):
    try:
        return node.getRoleName()
    except Exception:
        return "?"


def children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    out = []
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            out.append(child)
    return out


def walk(node, depth=0, limit=60):
    yield node, depth
    if depth >= limit:
        return
    for child in children(node):
        yield from walk(child, depth + 1, limit)


def is_visible(node):
    try:
        return node.getState().contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def has_place(node):
    """Qt marks a control outside its window's view (scrolled away, or cut off) invisible, but
    still gives its place; a control the app hides has none."""
    try:
        _, _, w, h = extents(node)
        return w > 0 and h > 0
    except Exception:
        return False


def matches(node, name, role):
    try:
        if role is not None and node.getRole() != ROLES.get(role, role):
            return False
        if name is None:
            return True
        text = node.name or ""
        if isinstance(name, re.Pattern):
            return bool(name.search(text))
        return text == name
    except Exception:
        return False


def find_all(root, name=None, role=None, visible=True):
    return [n for n, _ in walk(root) if matches(n, name, role) and (not visible or is_visible(n))]


def find(root, name=None, role=None, visible=True):
    """The first control with this name and role that the app shows, in its view or scrolled
    out of it (press() scrolls it in)."""
    found = find_all(root, name, role, visible)
    if found or not visible:
        return found[0] if found else None
    return next((n for n in find_all(root, name, role, False) if has_place(n)), None)


def extents(node):
    try:
        component = node.queryComponent()
    except NotImplementedError:
        # The client's copy of the control's interfaces can be stale: read them again.
        node.clear_cache()
        component = node.queryComponent()
    box = component.getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def dump(root, path):
    """Writes the tree under root (roles, names, states, boxes) for a failing step."""
    with open(path, "w") as f:
        for node, depth in walk(root):
            try:
                box = extents(node)
            except Exception:
                box = None
            flag = "" if is_visible(node) else " (hidden)"
            f.write(f"{'  ' * depth}{role_name(node)} {node.name!r} {box}{flag}\n")


def press(node):
    """Clicks the control found by its accessible name. (The Press action the accessibility
    bus offers does not reach Qt Quick's AbstractButton on Qt 6.4, so the pointer it is.)"""
    click(node)


def do_action(node):
    """The control's default action (press, toggle, activate), as a screen reader invokes it."""
    action = node.queryAction()
    if action.nActions < 1:
        raise Failure(f"{role_name(node)} {node.name!r} has no action")
    names = [action.getName(i) for i in range(action.nActions)]
    for preferred in ("press", "Press", "toggle", "Toggle", "activate", "click"):
        if preferred in names:
            action.doAction(names.index(preferred))
            return
    action.doAction(0)


def top_level(node):
    while True:
        parent = node.parent
        if parent is None or parent.getRole() == pyatspi.ROLE_APPLICATION:
            return node
        node = parent


def reveal(node):
    """Scrolls a control that lies outside its scrolled view into it, with the mouse wheel
    over the view, as a person does."""
    if is_visible(node) and node.getState().contains(pyatspi.STATE_SHOWING):
        return
    window = top_level(node)
    wx, wy, ww, wh = extents(window)
    for _ in range(40):
        x, y, w, h = extents(node)
        if is_visible(node) and wy <= y and y + h <= wy + wh:
            return
        button = "5" if y + h > wy + wh else "4"
        click_at(wx + ww // 2, wy + wh // 2, button)
        try:
            wait_for(lambda: extents(node)[1] != y, "the view to scroll", timeout=5,
                     interval=0.05)
        except Failure:
            break
    raise Failure(f"{role_name(node)} {node.name!r} cannot be scrolled into view")


def click(node):
    """A left click in the middle of the control, with the pointer, as a person clicks."""
    reveal(node)
    try:
        x, y, w, h = extents(node)
    except NotImplementedError:
        raise Failure(f"{role_name(node)} {node.name!r} has no place on the screen") from None
    click_at(x + w // 2, y + h // 2)


def click_at(x, y, button="1"):
    """The pointer moved to (x, y) on the screen, then a click of that button (4 and 5 turn the
    wheel)."""
    # `mousemove --sync` waits for the pointer to arrive, which takes 15 s when it is there
    # already (the same key pressed twice, the wheel turned again): then the click alone.
    if pointer() == (x, y):
        run("xdotool", "click", button)
    else:
        run("xdotool", "mousemove", "--sync", str(x), str(y), "click", button)


def pointer():
    """Where the pointer is on the screen."""
    place = dict(line.split("=", 1) for line in
                 run("xdotool", "getmouselocation", "--shell").split())
    return int(place["X"]), int(place["Y"])


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return node.name


# --- the X display and the window manager -------------------------------------------------

def run(*args, check=True):
    result = subprocess.run(args, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def x_windows(title):
    """The X ids of the mapped client windows with this title (Qt adds " — palvox KQ" to a
    secondary window's title)."""
    out = run("xdotool", "search", "--onlyvisible", "--name",
              f"^{re.escape(title)}( — palvox KQ)?$", check=False)
    return [int(w) for w in out.split()]


def x_geometry(window):
    """The client area of an X window on the screen: x, y, width, height."""
    out = run("xwininfo", "-id", str(window))
    get = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", out).group(1))
    return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")


def x_frame_extents(window):
    out = run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False)
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
    return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)


def x_is_mapped(window):
    out = run("xwininfo", "-id", str(window), check=False)
    return "IsViewable" in out


def screenshot(path):
    run("import", "-window", "root", path, check=False)
    return path


# --- the services and the app -------------------------------------------------------------

class DevPbx:
    """The development PBX with its SIP edge, on loopback, for one scenario."""

    def __init__(self, binary, folder, extra=()):
        self.binary = binary
        self.folder = folder
        self.extra = list(extra)
        self.starts = 0
        # Free ports and no state kept: each scenario starts from the company's fixture, and
        # other tests on the machine may run their own.
        self._start(["--port", "0"])
        self.url = self.lines[0].strip()
        colleague = next(l for l in self.lines if l.startswith("sip colleague"))
        self.ring_url = re.search(r"; (http\S+) makes it call", colleague).group(1)
        log(f"development PBX at {self.url}")

    def _start(self, ports):
        self.starts += 1
        suffix = "" if self.starts == 1 else f"-{self.starts}"
        self.out = os.path.join(self.folder, f"devpbx{suffix}.out")
        self.err = os.path.join(self.folder, f"devpbx{suffix}.err")
        with open(self.out, "w") as out, open(self.err, "w") as err:
            self.process = subprocess.Popen([self.binary, "--sip", *ports, *self.extra],
                                            stdout=out, stderr=err, start_new_session=True)
        self.lines = wait_for(self._ready, "the development PBX to start", timeout=120)

    def restart(self):
        """Starts the PBX again after stop(), on the same ports and, given a --state folder,
        with the same state: the server coming back after it was away."""
        port = re.search(r":(\d+)", self.url.split("//", 1)[1]).group(1)
        sip = next(l for l in self.lines if l.startswith("sip tcp"))
        sip_port = re.search(r":(\d+)\s*$", sip).group(1)
        self._start(["--port", port, "--sip-port", sip_port])
        log(f"development PBX back at {self.lines[0].strip()}")

    def _ready(self):
        if self.process.poll() is not None:
            raise Failure("the development PBX exited: " + open(self.err).read())
        lines = open(self.out).read().splitlines()
        return lines if any(l.startswith("sip colleague") for l in lines) else None

    def ring(self):
        """Has the colleague call the app's user, as the dev/ring page does in a browser."""
        with urllib.request.urlopen(self.ring_url, timeout=30) as reply:
            return reply.read().decode()

    def get(self, path, token=None):
        request = urllib.request.Request(self.url.rstrip("/") + "/" + path.lstrip("/"))
        if token:
            request.add_header("Authorization", f"Bearer {token}")
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.loads(reply.read() or b"null")

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


class App:
    """palvox KQ as scripts/run starts it: the kqmobile: link registered for this binary, the
    server given in PALVOX_KQ_SERVER."""

    def __init__(self, binary, folder, server):
        self.binary = binary
        self.folder = folder
        self.server = server
        self.process = None
        self.runs = 0
        self._accessible = None
        self.register_link()

    def register_link(self):
        """The launcher and icon of this binary in the desktop's user folders, as scripts/run
        registers them."""
        run(os.path.join(os.environ["KQ_SOURCE_DIR"], "scripts", "register-app"), self.binary)

    def start(self, *args):
        self.runs += 1
        self.log_path = os.path.join(self.folder, f"app-{self.runs}.log")
        env = dict(os.environ, PALVOX_KQ_SERVER=self.server)
        with open(self.log_path, "w") as out:
            # Started from the desktop: in the home folder.
            self.process = subprocess.Popen([self.binary, *args], stdout=out,
                                            stderr=subprocess.STDOUT, env=env,
                                            cwd=os.environ["HOME"])
        self._accessible = None
        log(f"app started (pid {self.process.pid}), log {self.log_path}")
        return self

    def running(self):
        return self.process is not None and self.process.poll() is None

    def accessible(self):
        """The app in the accessibility registry."""
        def lookup():
            if not self.running():
                raise Failure(f"the app exited ({self.process.returncode}); see {self.log_path}")
            desktop = pyatspi.Registry.getDesktop(0)
            for app in children(desktop):
                try:
                    if app.get_process_id() == self.process.pid:
                        return app
                except Exception:
                    continue
            return None
        if self._accessible is None:
            self._accessible = wait_for(lookup, "the app in the accessibility tree", timeout=120)
        return self._accessible

    def window(self, title, timeout=WAIT):
        """The app's showing top-level window with this title."""
        def lookup():
            if not self.running():
                raise Failure(f"the app exited ({self.process.returncode}); see {self.log_path}")
            for node in children(self.accessible()):
                if (node.name or "") == title and is_visible(node):
                    return node
            return None
        return wait_for(lookup, f"the window {title!r}", timeout)

    def windows(self):
        return [(role_name(n), n.name, is_visible(n)) for n in children(self.accessible())]

    def wait_exit(self, timeout=WAIT):
        wait_for(lambda: self.process.poll() is not None, "the app to exit", timeout)
        return self.process.returncode

    def stop(self):
        if self.running():
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def save_stacks(root, path):
    """The stacks of every thread of the app's processes of this desktop (the running app, and
    a second launch handing it a link), as gdb reads them; whether there were any."""
    binary = os.path.realpath(os.environ["KQ_APP"])
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") != binary:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"KQ_SERVICES_ROOT={root}".encode() not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        found.append(pid)
    with open(path, "w") as out:
        for pid in found:
            out.write(f"=== process {pid}\n")
            out.flush()
            subprocess.run(["gdb", "-batch", "-p", pid, "-ex", "thread apply all bt"],
                           stdout=out, stderr=subprocess.STDOUT, timeout=120)
    return bool(found)


class Scenario:
    """One scenario's folder, its services and its steps."""

    def __init__(self, name):
        self.name = name
        self.folder = os.path.join(os.environ["KQ_E2E_OUT"], name)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.root = os.environ["KQ_SERVICES_ROOT"]
        self.steps = 0
        self.failed = []
        self.pbx = None
        self.app = None

    def start(self, fresh_pbx=True, keep_state=False):
        # A PBX that is to come back after it was stopped keeps its state (sign-ins, SIP
        # passwords) in the scenario's folder.
        extra = ["--state", os.path.join(self.folder, "pbx-state")] if keep_state else []
        self.pbx = DevPbx(os.environ["KQ_DEVPBX"], self.folder, extra)
        self.app = App(os.environ["KQ_APP"], self.folder, self.pbx.url)
        self.app.start()
        return self.app

    @contextlib.contextmanager
    def step(self, what, fatal=True):
        """A step of the scenario; a step that is not fatal records its failure and lets the
        scenario go on, which then fails at its end."""
        self.steps += 1
        log(f"step {self.steps}: {what}")
        try:
            yield
        except Exception as error:
            base = os.path.join(self.folder, f"step-{self.steps:02d}")
            shot = screenshot(base + ".png")
            print(f"FAILED step {self.steps}: {what}: {error}", flush=True)
            print(f"screenshot: {shot}", flush=True)
            if self.app and self.app.running() and self.app._accessible is not None:
                try:
                    dump(self.app._accessible, base + ".tree")
                    print(f"accessibility tree: {base}.tree", flush=True)
                except Exception:
                    pass
            if save_stacks(self.root, base + ".stacks"):
                print(f"what each of the app's processes was doing: {base}.stacks", flush=True)
            if fatal:
                raise
            self.failed.append(f"step {self.steps}: {what}: {error}")

    def finish(self):
        for name in ("dunst.log", "browser.log", "dunst-menu.log"):
            path = os.path.join(self.root, name)
            if os.path.exists(path):
                shutil.copy(path, self.folder)
        if self.app:
            self.app.stop()
        if self.pbx:
            self.pbx.stop()


def main(scenarios):
    name = sys.argv[1]
    scenario = Scenario(name)
    started = time.monotonic()
    try:
        scenarios[name](scenario)
        if scenario.failed:
            raise Failure("; ".join(scenario.failed))
    except Failure as failure:
        log(f"{name}: FAILED: {failure}")
        return 1
    except Exception:
        import traceback
        traceback.print_exc()
        return 1
    finally:
        scenario.finish()
    log(f"{name}: passed in {time.monotonic() - started:.0f} s")
    return 0
