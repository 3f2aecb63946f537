"""The program in a Wayland session (weston, headless, with XWayland): it runs on the X server
that the session offers unless the user chose Wayland, and on Wayland it says once what it
cannot do there."""
import os
import re
import subprocess
import time
import unittest

from desktop import DesktopTest, Quarvel

WIDTH, HEIGHT = 1280, 800
MAIN = "^Quarvel v2.16$"
WAYLAND_LINE = re.compile(r"^quarvel: running on Wayland without an X server: .*place.*on top.*clipboard")


def start_weston(desktop, backend, socket):
    """Weston with its X server, on the desktop's X server (backend "x11", which gives it a seat
    for wl-copy) or on none ("headless"). The desktop's programs then see the session: DISPLAY
    names weston's X server, WAYLAND_DISPLAY weston."""
    d = desktop
    log = os.path.join(d.root, "weston.log")
    env = dict(d.env)
    if backend == "headless":
        env.pop("DISPLAY")
    d.processes.append(subprocess.Popen(
        ["weston", f"--backend={backend}-backend.so", "--use-pixman", "--xwayland", f"--socket={socket}",
         f"--width={WIDTH}", f"--height={HEIGHT}", "--idle-time=0", f"--log={log}"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def x_display():
        try:
            with open(log) as f:
                found = re.search(r"xserver listening on display (:\d+)", f.read())
        except OSError:
            return None
        return found and found.group(1)
    d.env["DISPLAY"] = d.wait_until(x_display, "weston's X server", timeout=30)
    d.env["WAYLAND_DISPLAY"] = socket


def place(desktop, name):
    """Where the window stands on the X server's screen, as xwininfo works it out (xdotool
    counts the margins of weston's frames in)."""
    out = desktop.run(["xwininfo", "-id", desktop.window_id(name)]).stdout.decode()
    value = {key: int(v) for key, v in re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", out, re.M)}
    return value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"], value["Height"]


class WaylandSessionTest(DesktopTest):
    tray = False

    def setUp(self):
        super().setUp()
        start_weston(self.desktop, "headless", "quarvel-e2e-wayland")

    def wayland_lines(self, q):
        return [line for line in q.unexpected_stderr() if WAYLAND_LINE.search(line)]

    def test_with_an_x_server_the_program_runs_there_at_the_lower_right(self):
        q = self.start()
        left, top, width, height = place(self.desktop, MAIN)
        # 4 pixels from the right edge, 4 above the 40 of a task bar (the session names none).
        self.assertEqual((left, top), (WIDTH - width - 4, HEIGHT - height - 44))
        self.assertEqual((width, height), (426, 100))
        self.assertEqual(self.wayland_lines(q), [])
        # Nothing of the choice reaches the programs it starts.
        self.assertNotIn(b"QT_QPA_PLATFORM=", open(f"/proc/{q.process.pid}/environ", "rb").read())

    def test_on_wayland_it_says_once_what_it_cannot_do_and_keeps_running(self):
        d = self.desktop
        for case, change in (("chosen by the user", {"QT_QPA_PLATFORM": "wayland"}),
                             ("no X server", {"DISPLAY": None})):
            with self.subTest(case):
                env = dict(d.env)
                for name, value in change.items():
                    if value is None:
                        d.env.pop(name)
                    else:
                        d.env[name] = value
                try:
                    q = Quarvel(d, folder=os.path.join(d.root, case.replace(" ", "-")))
                    q.stderr_path = os.path.join(d.root, f"{case}.stderr")
                    q.stderr = open(q.stderr_path, "ab")
                    d.files.append(q.stderr)
                    q.process = subprocess.Popen([q.binary], env=d.env, cwd=d.root, stdout=subprocess.DEVNULL,
                                                 stderr=q.stderr)
                    d.processes.append(q.process)
                    # The settings file is made once the program answers later starts.
                    d.wait_until(lambda: os.path.exists(q.config_path) or q.process.poll() is not None,
                                 "the program's settings", timeout=30)
                    time.sleep(2)
                    self.assertIsNone(q.process.poll(), q.unexpected_stderr())
                    self.assertEqual(len(self.wayland_lines(q)), 1, q.unexpected_stderr())
                    # Not on the X server: none of its windows is there.
                    if "DISPLAY" in d.env:
                        found = d.run(["xdotool", "search", "--class", "quarvel"], check=False).stdout
                        self.assertEqual(found.split(), [])
                    # Its event loop runs: a second start hands over to it.
                    second = subprocess.run([q.binary], env=d.env, cwd=d.root, capture_output=True, timeout=30)
                    self.assertEqual(second.returncode, 0, second.stderr)
                    time.sleep(1)
                    self.assertIsNone(q.process.poll())
                    self.assertEqual(len(self.wayland_lines(q)), 1)
                    q.process.terminate()
                    q.process.wait(timeout=10)
                finally:
                    d.env.clear()
                    d.env.update(env)


class WaylandClipboardTest(DesktopTest):
    tray = False

    def setUp(self):
        super().setUp()
        start_weston(self.desktop, "x11", "quarvel-e2e-wayland-seat")

    def test_a_wayland_programs_copy_reaches_clipboard_watching_while_it_has_the_focus(self):
        d = self.desktop
        q = self.start(config=b"[system]\r\nMonitorClip=yes\r\nButton2Exe=http://two.example/?q=\xbc\xec\xcb\xf7\xb4\xca\r\n")
        # A Wayland window comes up last and takes the keyboard.
        wayland_only = dict(d.env, DISPLAY="")
        terminal = subprocess.Popen(["weston-terminal"], env=wayland_only, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        d.processes.append(terminal)
        time.sleep(2)
        self.assertIsNone(terminal.poll())
        subprocess.run(["wl-copy", "wayterm"], env=wayland_only, check=True, timeout=10)
        # Two ticks of the clipboard timer, then the search with slot 2 takes the box's term.
        time.sleep(2.5)
        left, top, _, _ = place(d, MAIN)
        d.click(left + 157, top + 65)
        self.assertEqual(d.wait_for_browser_calls(1)[-1], ["http://two.example/?q=wayterm"])


if __name__ == "__main__":
    unittest.main()
