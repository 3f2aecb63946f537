"""The global key on a real X desktop with a window manager: another client owns a selected
text, the key brings MainWindow forward with it as the term and the keyboard in the search box,
and takes it away again when MainWindow is active; a key another client grabbed first is
reported once; a second start with --toggle or --show does what the key does."""
import os
import re
import subprocess
import time
import unittest

from desktop import DesktopTest, Quarvel, gbk

MAIN = "^Quarvel v2.16$"
OWNER = os.environ.get("QUARVEL_SELECTION_OWNER", "")

CONFIG = gbk("[system]\r\nButton1Caption=一\r\nButton1Exe=http://one.example/s?q=检索词\r\n"
             "Button2Caption=二\r\nButton2Exe=http://two.example/s?q=检索词\r\n"
             "Button3Caption=三\r\nButton3Exe=http://three.example/s?q=检索词\r\n")

TERM = "天气 AT&T"
ENCODED = "天气%20AT%26T"
CONTROL_ALT = 0x4 | 0x8  # the X modifier bits of Control and Mod1 (Alt)


def pages(term):
    """What Enter opens for the term: the three slots, third first."""
    return [[f"http://three.example/s?q={term}"], [f"http://two.example/s?q={term}"],
            [f"http://one.example/s?q={term}"]]


class HotkeyTest(DesktopTest):
    def setUp(self):
        if not OWNER or not os.path.exists(OWNER):
            raise unittest.SkipTest("QUARVEL_SELECTION_OWNER is not set")
        super().setUp()
        self.desktop.start_window_manager()

    def other_client(self, *args):
        """Starts the test's own X client and waits until it owns or holds what it was given."""
        p = subprocess.Popen([OWNER, *args], env=self.desktop.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        self.desktop.processes.append(p)
        self.assertEqual(p.stdout.readline(), b"ready\n")
        return p

    def main_id(self):
        ids = self.desktop.run(["xdotool", "search", "--name", MAIN], check=False).stdout.split()
        return int(ids[0]) if ids else None

    def active(self):
        r = self.desktop.run(["xdotool", "getactivewindow"], check=False)
        return int(r.stdout) if r.returncode == 0 and r.stdout.strip() else None

    def main_active(self):
        return self.active() == self.main_id() and self.shown()

    def shown(self):
        return bool(self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", MAIN],
                                     check=False).stdout.split())

    def hidden(self):
        """MainWindow unmapped, and withdrawn by the window manager too: the close button
        minimises the window before it hides it, and a window manager busy with that still
        would take the next showing for part of it."""
        if self.shown():
            return False
        state = self.desktop.run(["xprop", "-id", str(self.main_id()), "WM_STATE"], check=False).stdout.decode()
        return "Iconic" not in state and "Normal" not in state

    def focus_owner(self):
        d = self.desktop
        wid = d.wait_for_window("^selection owner$")[0]
        d.run(["xdotool", "windowactivate", "--sync", wid], check=False)
        d.wait_until(lambda: self.active() == int(wid), "the other client's window active")

    def toggle_by_start(self, q, argument):
        r = subprocess.run([q.binary, argument], env=self.desktop.env, cwd=self.desktop.root,
                           capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIsNone(q.process.poll())

    def test_the_key_brings_the_window_with_the_selection_and_takes_it_away(self):
        q = self.start(config=CONFIG)
        d = self.desktop
        self.other_client(TERM)
        self.focus_owner()

        d.key("ctrl+alt+q")
        d.wait_until(self.main_active, "MainWindow active after the key")
        d.screenshot("hotkey-summoned")
        # The keyboard is in the search box with the selection as its term: Enter searches it.
        d.key("Return")
        self.assertEqual(d.wait_for_browser_calls(3), pages(ENCODED))

        # Pressed on the active window, the key hides it as the close button does.
        d.key("ctrl+alt+q")
        d.wait_until(self.hidden, "MainWindow hidden by the key")
        self.assertIsNone(q.process.poll())

        # Back, with the term selected: what is typed replaces it. Num Lock and Caps Lock do
        # not change the key.
        self.focus_owner()
        d.key("Num_Lock")
        d.key("Caps_Lock")
        d.key("ctrl+alt+q")
        d.wait_until(self.main_active, "MainWindow active after the key with the lock keys on")
        d.key("Caps_Lock")
        d.key("Num_Lock")
        d.type("rain")
        d.key("Return")
        self.assertEqual(d.wait_for_browser_calls(6)[3:], pages("rain"))

        # A second start with --toggle hides the active window, and brings it back.
        self.toggle_by_start(q, "--toggle")
        d.wait_until(self.hidden, "MainWindow hidden by --toggle")
        self.toggle_by_start(q, "--toggle")
        d.wait_until(self.main_active, "MainWindow back after --toggle")
        # --show never hides it.
        self.toggle_by_start(q, "--show")
        time.sleep(0.5)
        self.assertTrue(self.main_active())
        d.screenshot("hotkey-toggled")
        self.assertEqual(len(d.browser_calls()), 6)
        self.assertNoUnexpectedStderr()

    def test_no_selection_keeps_the_term(self):
        q = self.start(config=CONFIG)
        d = self.desktop
        # Nobody owns the primary selection: the box keeps what was typed before.
        d.key("ctrl+alt+q")
        d.wait_until(self.main_active, "MainWindow active after the key")
        d.type("snow")
        d.key("ctrl+alt+q")
        d.wait_until(self.hidden, "MainWindow hidden by the key")
        d.key("ctrl+alt+q")
        d.wait_until(self.main_active, "MainWindow back")
        d.key("Return")
        self.assertEqual(d.wait_for_browser_calls(3), pages("snow"))
        self.assertIsNone(q.process.poll())

    def test_a_key_grabbed_by_another_client_is_reported_once(self):
        self.other_client("--grab", str(CONTROL_ALT), str(ord("q")))
        q = self.start(config=CONFIG)
        d = self.desktop

        def message_box():
            for wid in q.visible_windows(tips=False):
                name = d.run(["xdotool", "getwindowname", wid], check=False).stdout.decode().strip()
                kind = d.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"], check=False).stdout
                if name == "Quarvel" and b"_NET_WM_WINDOW_TYPE_DIALOG" in kind:
                    return wid
            return None

        box = d.wait_until(message_box, "the message about the key", timeout=20)
        d.run(["xdotool", "windowactivate", "--sync", box], check=False)
        time.sleep(0.3)
        d.set_clipboard("")
        d.key("ctrl+c")
        copied = d.wait_until(d.clipboard, "the message's text")
        parts = [p.strip("\n") for p in re.split(r"^-{20,}$", copied, flags=re.M) if p.strip("\n")]
        self.assertEqual(parts[:2], ["Quarvel", "快捷键 Ctrl+Alt+Q 已被其他程序占用。"])
        d.key("Return")
        d.wait_until(lambda: message_box() is None, "the message closed")
        time.sleep(1.5)
        self.assertIsNone(message_box())  # said once
        self.assertIsNone(q.process.poll())
        self.assertTrue(self.shown())
        # The key stays the other client's: MainWindow is not taken away by it.
        d.key("ctrl+alt+q")
        time.sleep(0.5)
        self.assertTrue(self.shown())


if __name__ == "__main__":
    unittest.main()
