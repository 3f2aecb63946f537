"""Windows that close and a program that stays reachable, on a real desktop: the slot editor's
close box under a window manager, a desktop without a notification area, and a second start."""
import os
import re
import subprocess
import time
import unittest

from desktop import DesktopTest, Quarvel, gbk

ARROW_3 = (300, 65)
CLOSE_BUTTON = (414, 12)
MORE_BUTTON = (373, 12)
EDITOR = "^设置按钮相关 - Quarvel$"
MAIN = "^Quarvel v2.16$"

CONFIG = gbk("[system]\r\nButton3Caption=三\r\nButton3Exe=http://three.example/?q=检索词\r\n")


class SlotEditorCloseBoxTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.desktop.start_window_manager()

    def client(self, name):
        """The place of the window's own area, inside the frame the window manager adds."""
        _, _, x, y, w, h = self.desktop.find_windows(name)[0]
        return x, y, w, h

    def test_the_close_box_and_alt_f4_close_the_editor_and_store_nothing(self):
        q = self.start(config=CONFIG)
        d = self.desktop

        def close_box(left, top, width, height):
            # Openbox draws the close box at the right end of the title bar above the window.
            d.click(left + width - 10, top - 11)

        def alt_f4(left, top, width, height):
            d.key("alt+F4")

        for name, close in (("close-box", close_box), ("alt-f4", alt_f4)):
            with self.subTest(name):
                q.menu(*ARROW_3, "Down", "Return")  # 自定义
                d.wait_for_window(EDITOR)
                left, top, width, height = self.client(EDITOR)
                d.click(left + 150, top + 26)  # the caption box
                d.key("ctrl+a")
                d.type("Changed")
                d.screenshot(f"slot-editor-before-{name}")
                close(left, top, width, height)
                d.wait_until(lambda: not d.run(["xdotool", "search", "--onlyvisible", "--name", EDITOR],
                                               check=False).stdout.split(), "the editor closed")
                self.assertIsNone(q.process.poll())
                self.assertEqual(q.config(), CONFIG)
        # The editor opens again, and its OK still stores.
        q.menu(*ARROW_3, "Down", "Return")
        d.wait_for_window(EDITOR)
        left, top, _, _ = self.client(EDITOR)
        d.click(left + 150, top + 26)
        d.key("ctrl+a")
        d.type("Stored")
        d.click(left + 200, top + 110)  # 确定
        d.wait_until(lambda: q.config_value("Button3Caption") == "Stored", "the stored slot")
        self.assertNoUnexpectedStderr()


def iconic(desktop):
    """Whether MainWindow is minimised (iconic in the window manager's sense)."""
    ids = desktop.run(["xdotool", "search", "--name", MAIN], check=False).stdout.split()
    return any("Iconic" in desktop.run(["xprop", "-id", i, "WM_STATE"], check=False).stdout.decode() for i in ids)


def shown(desktop):
    return bool(desktop.run(["xdotool", "search", "--onlyvisible", "--name", MAIN], check=False).stdout.split())


class SecondStartMixin:
    def second_start(self, q):
        """Starts the program again from the same folder: it hands over to the running copy."""
        r = subprocess.run([q.binary], env=self.desktop.env, cwd=self.desktop.root, capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.decode().strip(), "")
        self.assertIsNone(q.process.poll())

    def program_processes(self, q):
        """How many processes run the program's file."""
        count = 0
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink(f"/proc/{pid}/exe") == q.binary:
                    count += 1
            except OSError:
                pass
        return count


class NoNotificationAreaTest(SecondStartMixin, DesktopTest):
    tray = False

    def setUp(self):
        super().setUp()
        self.desktop.start_window_manager()

    def test_close_minimises_and_a_second_start_brings_the_window_back(self):
        q = self.start(config=CONFIG)
        d = self.desktop
        place = q.window()
        q.click(*CLOSE_BUTTON)
        d.wait_until(lambda: iconic(d), "the minimised window")
        self.assertIsNone(q.process.poll())
        d.screenshot("no-tray-closed")

        self.second_start(q)
        d.wait_until(lambda: shown(d) and not iconic(d), "the window shown again")
        self.assertEqual(q.window(), place)
        self.assertEqual(self.program_processes(q), 1)
        d.screenshot("no-tray-second-start")
        self.assertNoUnexpectedStderr()


    def test_the_more_menu_ends_with_quit_which_writes_the_settings(self):
        q = self.start(config=CONFIG)
        self.assertIsNone(q.config_value("OnTop"))
        menu = q.popup(lambda: q.click(*MORE_BUTTON))
        time.sleep(0.3)  # the menu takes the keyboard once it is mapped
        self.desktop.screenshot("no-tray-more-menu")
        # "退出" is the last item: Up from no selection reaches it.
        self.desktop.key("Up", "Return")
        self.assertEqual(q.process.wait(timeout=10), 0, menu)
        self.assertEqual([q.config_value(key) for key in ("OnTop", "MonitorClip", "Trans")], ["yes", "no", "20"])
        self.assertNoUnexpectedStderr()


class SecondStartTest(SecondStartMixin, DesktopTest):
    def test_a_second_start_shows_the_hidden_window_and_adds_no_icon(self):
        q = self.start(config=CONFIG)
        d = self.desktop

        def icons_in_tray():
            # Quarvel's own icon and the shop box's stand in the tray host's panel.
            tree = d.window_tree().splitlines()
            panel = d.find_windows("^panel$")[0]
            return [line for line in tree if '("quarvel"' in line and self.inside(line, panel)]

        before = icons_in_tray()
        self.assertEqual(len(before), 2, before)
        q.click(*CLOSE_BUTTON)
        d.wait_until(lambda: not shown(d), "the hidden window")
        for _ in range(2):
            self.second_start(q)
            d.wait_until(lambda: shown(d), "the window shown again")
            self.assertEqual(q.window(), (1490, 936, 426, 100))
        self.assertEqual(self.program_processes(q), 1)
        after = icons_in_tray()
        self.assertEqual(len(after), len(before), after)
        # The running copy still ends normally and writes its switches.
        self.assertEqual(q.quit_from_tray(), 0)
        self.assertEqual(q.config_value("OnTop"), "yes")
        self.assertNoUnexpectedStderr()

    def test_a_copy_that_was_killed_leaves_nothing_in_the_way_of_the_next(self):
        q = self.start(config=CONFIG)
        q.process.kill()
        q.process.wait()
        # Its lock and socket files are still there; the next start runs the program itself.
        again = Quarvel(self.desktop, folder=q.folder).start()
        self.assertIsNone(again.process.poll())
        self.assertEqual(again.window(), (1490, 936, 426, 100))
        self.second_start(again)
        self.assertEqual(self.program_processes(again), 1)
        self.assertEqual(again.quit_from_tray(), 0)
        self.assertNoUnexpectedStderr()

    @staticmethod
    def inside(line, panel):
        m = re.search(r"(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
        if not m:
            return False
        w, h, x, y = map(int, m.groups())
        return panel[2] <= x < panel[2] + panel[4] and panel[3] <= y < panel[3] + panel[5] and w > 1


if __name__ == "__main__":
    unittest.main()
