"""A desktop for one test: its own X display with a window manager, a fresh
home and runtime folder, and the program started as a user starts it.

The test acts only through the X server (key presses, pointer moves and
clicks with xdotool) and observes only what a screen reader can: the
accessibility tree (AT-SPI through pyatspi), the files written and the exit
code. Every wait polls for a condition with a generous limit; nothing sleeps
for a fixed time.
"""

import os
import shlex
import shutil
import signal
import subprocess
import time

import pyatspi

# A loaded machine (CI, parallel builds) can be slow; an idle one returns at once.
WAIT_LIMIT = float(os.environ.get("ZORVIK_E2E_WAIT", "30"))
POLL = 0.05


class Timeout(AssertionError):
    pass


def wait_for(condition, what, limit=WAIT_LIMIT):
    """Polls condition() until it returns something true; returns that."""
    deadline = time.monotonic() + limit
    last = None
    while True:
        try:
            value = condition()
        except Exception as error:  # a window that went away mid-read
            value, last = None, error
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(f"waited {limit:.0f} s for {what}" + (f" (last error: {last!r})" if last else ""))
        time.sleep(POLL)


# Reading the accessibility tree -------------------------------------------

def role(acc):
    return acc.getRoleName()


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def walk(acc, skip_cells=True):
    """Every object below acc, depth first; a list's cells are left out."""
    for child in children(acc):
        if child is None:
            continue
        yield child
        if skip_cells and role(child) == "tree":
            continue
        yield from walk(child, skip_cells)


def find_all(acc, role_name=None, name=None):
    return [a for a in walk(acc)
            if (role_name is None or role(a) == role_name) and (name is None or a.name == name)]


def find(acc, role_name=None, name=None):
    found = find_all(acc, role_name, name)
    return found[0] if found else None


def states(acc):
    return acc.getState()


def active(acc):
    return states(acc).contains(pyatspi.STATE_ACTIVE)


def showing(acc):
    s = states(acc)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def checked(acc):
    return states(acc).contains(pyatspi.STATE_CHECKED)


def centre(acc):
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def extents(acc):
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def texts(acc):
    """The names of the labels below acc, in tree order."""
    return [a.name for a in walk(acc) if role(a) == "label"]


class Program:
    """One started zorvik process and what a screen reader sees of it."""

    def __init__(self, desktop, proc):
        self.desktop = desktop
        self.proc = proc

    def application(self):
        def look():
            desk = pyatspi.Registry.getDesktop(0)
            for app in children(desk):
                if app is not None and app.get_process_id() == self.proc.pid:
                    return app
            return None
        return look()

    def windows(self):
        app = self.application()
        return children(app) if app is not None else []

    def window(self, name, role_name=None):
        for w in self.windows():
            if w.name == name and (role_name is None or role(w) == role_name):
                return w
        return None

    def wait_window(self, name, role_name=None, what=None):
        return wait_for(lambda: self.window(name, role_name), what or f"window {name!r}")

    def wait_no_window(self, name):
        wait_for(lambda: self.window(name) is None, f"window {name!r} to close")

    def main(self):
        return self.wait_window("Zorvik", None, "the main window")

    def wait_main_ready(self):
        """The main window is up, idle and has the keyboard focus."""
        main = self.main()
        wait_for(lambda: self.count_text() == "0", "the count pane to show 0")
        # A window mapped while the window manager was still starting is not
        # given the focus: a person clicks it (on the message pane), and on a
        # busy machine clicks again if nothing happened.
        deadline = time.monotonic() + WAIT_LIMIT
        while True:
            try:
                wait_for(lambda: active(main), "the main window to be active", limit=3)
                return main
            except Timeout:
                if time.monotonic() > deadline:
                    raise
            bar = [a for a in walk(main) if role(a) == "label"][0]
            self.desktop.click(bar)

    # The status bar: the message pane, then the count pane.
    def panes(self):
        main = self.window("Zorvik")
        bar = [a for a in walk(main) if role(a) == "label"] if main is not None else []
        return [a.name for a in bar]

    def message_text(self):
        panes = self.panes()
        return panes[0] if panes else None

    def count_text(self):
        panes = self.panes()
        return panes[1] if len(panes) > 1 else None

    def wait_message(self, text):
        wait_for(lambda: self.message_text() == text,
                 f"the message pane to show {text!r} (shows {self.message_text()!r})")

    def list(self):
        main = self.window("Zorvik")
        return find(main, "tree") if main is not None else None

    def list_headers(self):
        return [a for a in children(self.list()) if role(a) == "table column header"]

    def headers(self):
        return [a.name for a in self.list_headers()]

    def rows(self):
        """The list's rows as tuples of the four texts, top row first."""
        cells = [a for a in children(self.list()) if role(a) != "table column header"]
        texts_ = [c.name for c in cells]
        return [tuple(texts_[i:i + 4]) for i in range(0, len(texts_) - len(texts_) % 4, 4)]

    def wait_rows(self, count):
        """Waits until the list has count rows; returns them."""
        found = []
        def have():
            found[:] = [self.rows()]
            return len(found[0]) == count
        wait_for(have, f"{count} rows")
        return found[0]

    def toolbar_buttons(self):
        main = self.window("Zorvik")
        return [a for a in walk(main) if role(a) == "push button"]

    def menu_item(self, *path):
        """A menu bar item, or an item of its popup: menu_item("File", "Save")."""
        main = self.main()
        bar = find(main, "menu bar")
        item = next(a for a in children(bar) if a.name == path[0])
        if len(path) == 1:
            return item
        popup = children(item)[0]
        return next(a for a in children(popup) if a.name == path[1])

    def alert(self):
        """The message box now open, if any."""
        for w in self.windows():
            if role(w) == "alert":
                return w
        return None

    def wait_alert(self):
        """The message box, once it has the focus (keys go to it)."""
        return wait_for(lambda: (lambda a: a if a is not None and active(a) else None)(self.alert()),
                        "a message box with the focus")

    def wait_exit(self, limit=WAIT_LIMIT):
        try:
            return self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            # Who lost a closing key: the window manager's focus says.
            raise Timeout(f"the program did not end within {limit:.0f} s ({self.desktop.focus_report()})")

    def running(self):
        return self.proc.poll() is None


def alert_text(alert):
    """Caption, text and icon of a message box as a reader meets them."""
    labels = [a for a in walk(alert) if role(a) == "label"]
    text = [a.name for a in labels if a.name]
    icon = [a for a in walk(alert) if role(a) in ("icon", "image", "label") and not a.name]
    return alert.name, "\n".join(text), bool(icon)


def buttons(acc):
    return [a.name for a in walk(acc) if role(a) == "push button"]


class Desktop:
    """Xvfb with openbox, a fresh HOME and XDG_RUNTIME_DIR; starts programs."""

    def __init__(self, root, build, screen="1024x768"):
        self.root = root
        self.build = build
        self.home = os.path.join(root, "home")
        self.runtime = os.path.join(root, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.procs = []
        self.display = self._start_x(screen)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "LANG": "C.UTF-8",
        }
        # The window manager announces itself on the root window well before it
        # has grabbed its keys (Alt+F4) and taken over the windows already
        # mapped; a program started in between gets the focus from Qt, loses
        # it again when openbox takes over, and the first key goes astray.
        # openbox runs the --startup command once it is fully up.
        ready = os.path.join(root, "window-manager-ready")
        log_path = os.path.join(root, "openbox.log")
        with open(log_path, "wb") as log:
            self.procs.append(subprocess.Popen(
                ["openbox", "--debug", "--sm-disable", "--startup", "touch " + shlex.quote(ready)],
                env=self.env, stdout=log, stderr=subprocess.STDOUT))
        wait_for(lambda: os.path.exists(ready), "the window manager")
        # The first key xdotool sends to a new X server comes with a changed
        # keyboard map, and openbox then drops and grabs its key bindings
        # again: an Alt+F4 that arrives in between reaches the program, not the
        # window manager, and nothing closes. So one Shift press first, and no
        # program starts until openbox says it has reloaded.
        self.xdotool("key", "shift")

        def reloaded():
            with open(log_path, "rb") as log:
                return b"Keyboard map changed" in log.read()
        wait_for(reloaded, "the window manager to reload its key bindings")

    def _start_x(self, screen):
        read, write = os.pipe()
        if os.environ.get("ZORVIK_E2E_VISIBLE"):  # a window on the current display
            argv = ["Xephyr", "-displayfd", str(write), "-screen", screen, "-nolisten", "tcp"]
        else:
            argv = ["Xvfb", "-displayfd", str(write), "-screen", "0", screen + "x24", "-nolisten", "tcp"]
        xvfb = subprocess.Popen(argv + ["-noreset"], pass_fds=[write],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.procs.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        return ":" + number.decode().strip()

    def start(self, program=None, extra_env=None, wait_ready=True, args=()):
        """Starts zorvik as a user does: no arguments, the desktop's environment.
        program may be another file of the build (zorvik-open), given by name."""
        env = dict(self.env, **(extra_env or {}))
        program = os.path.join(self.build, program or "zorvik")
        proc = subprocess.Popen([program, *args], env=env,
                                cwd=self.home, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(proc)
        prog = Program(self, proc)
        if wait_ready:
            prog.wait_main_ready()
        return prog

    # Input, as a person gives it.
    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def key(self, *keys):
        """Presses keys in turn. After an Alt+letter that opens a menu, the
        rest waits until the menu shows, as a person looks before going on:
        keys sent earlier would reach the window under it (and Return there
        ends the program)."""
        keys = list(keys)
        while keys:
            key = keys.pop(0)
            self.xdotool("key", "--delay", "30", key)
            if keys and key.startswith("alt+") and len(key) == 5:
                self._wait_menu(key)

    def _wait_menu(self, key):
        # A window that has only just taken the focus may miss the first
        # press; a person who sees no menu presses again.
        deadline = time.monotonic() + WAIT_LIMIT
        while True:
            try:
                wait_for(lambda: self._open_menu(key[-1]), f"the menu of {key} to show", limit=3)
                return
            except Timeout:
                if time.monotonic() > deadline:
                    raise
            self.xdotool("key", key)

    def _open_menu(self, letter):
        """The popup of the menu bar title that starts with letter, once it shows."""
        for proc in self.procs:
            prog = Program(self, proc)
            for window in prog.windows():
                bar = find(window, "menu bar")
                if bar is None:
                    continue
                for title in children(bar):
                    if title.name and title.name.lower().startswith(letter):
                        popups = children(title)
                        if popups and showing(popups[0]):
                            return popups[0]
        return None

    def type(self, text):
        self.xdotool("type", "--delay", "10", text)

    def move(self, x, y):
        self.xdotool("mousemove", str(x), str(y))

    def click(self, acc_or_point, button=1):
        x, y = centre(acc_or_point) if not isinstance(acc_or_point, tuple) else acc_or_point
        self.move(x, y)
        self.xdotool("click", str(button))

    def press(self, acc):
        self.move(*centre(acc))
        self.xdotool("mousedown", "1")

    def release(self):
        self.xdotool("mouseup", "1")

    def focus_report(self):
        """Where the keyboard focus is, as X and the window manager see it."""
        def run(*argv):
            return subprocess.run(argv, env=self.env, capture_output=True, text=True).stdout.strip()
        active = run("xdotool", "getactivewindow")
        owner = run("xdotool", "getwindowpid", active) if active else ""
        return (f"X focus on window {run('xdotool', 'getwindowfocus')}, window manager's active window "
                f"{active or 'none'}" + (f" of process {owner}" if owner else ""))

    def frame(self, window):
        """The window manager's frame around this window: left, right, top, bottom."""
        ids = subprocess.run(["xdotool", "search", "--name", f"^{window.name}$"], env=self.env,
                             capture_output=True, text=True).stdout.split()
        for wid in ids:
            out = subprocess.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"], env=self.env,
                                 capture_output=True, text=True).stdout
            if "=" in out:
                return tuple(int(v) for v in out.split("=")[1].split(","))
        raise AssertionError(f"no frame for {window.name!r}")

    def close_box(self, window):
        """Where the window manager draws the close box of this window."""
        x, y, w, _ = extents(window)
        left, right, top, bottom = self.frame(window)
        return x + w + right - 10, y - top // 2

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)
