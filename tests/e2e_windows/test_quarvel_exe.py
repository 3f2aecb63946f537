"""quarvel.exe, the Windows build, under Wine on a private Xvfb desktop with a tray host: its
place, config.ini, opacity, a search reaching the default browser from the registry, quit from
the tray menu, and the host's open-file dialog.

One desktop and one Wine prefix serve every test here; the Wine server keeps running between
them, so that each start takes well under a second."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from desktop import Desktop, Quarvel, gbk  # noqa: E402
from test_mainwindow import DEFAULT_CONFIG  # noqa: E402

QUARVEL_EXE = os.environ.get("QUARVEL_EXE", "")
HOST_TESTS = os.environ.get("QUARVEL_WIN32_HOST_TESTS", "")
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "wine-run.sh")
WINEPREFIX = os.environ.get("WINEPREFIX", "")
MINGW_CC = "x86_64-w64-mingw32-gcc-posix"
TITLE = "^Quarvel v2.16$"
BROWSERS_KEY = r"HKLM\SOFTWARE\Clients\StartMenuInternet"
ARROW_3 = (300, 65)  # the engine menu of slot 3
SLOT_2 = (157, 65)  # the caption of slot 2
EDIT_BOX = (200, 39)


def windows_path(path):
    """The Wine name of a Linux path (drive Z: is the root)."""
    return "Z:" + path.replace("/", "\\")


class WineQuarvel(Quarvel):
    def __init__(self, desktop, folder, config=None):
        self.desktop = desktop
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.binary = os.path.join(folder, "quarvel.exe")
        shutil.copy2(QUARVEL_EXE, self.binary)
        if os.path.exists(self.config_path):
            os.remove(self.config_path)
        if config is not None:
            with open(self.config_path, "wb") as f:
                f.write(config)
        self.process = None

    def start(self):
        self.stderr_path = os.path.join(self.desktop.root, "quarvel.stderr")
        self.stderr = open(self.stderr_path, "ab")
        self.desktop.files.append(self.stderr)
        self.process = subprocess.Popen(["wine", self.binary], env=self.desktop.env, cwd=self.desktop.root,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.desktop.processes.append(self.process)
        self.desktop.wait_for_window(TITLE, timeout=30)
        # The shop box comes up after MainWindow: a test that waits for a window its click
        # opens must not take the box for it.
        self.desktop.wait_for_window("^Pelloret，便捷搜宝入口$", timeout=20)
        return self

    def visible_windows(self, tips=True):
        # Wine's balloon tips are not windows of quarvel.exe's class: nothing to leave out.
        out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--class", "quarvel.exe"], check=False).stdout
        return set(out.split())

    def click_last_tray_menu_item(self):
        """Opens the tray menu with a right click on the icon and clicks its last item. The keys
        would go to whichever window has the X focus, which with no window manager is not sure
        to be the menu's."""
        x, y = self.desktop.wine_tray_icon()
        menu = self.popup(lambda: self.desktop.click(x, y, 3))
        out = self.desktop.run(["xdotool", "getwindowgeometry", "--shell", menu]).stdout.decode()
        g = dict(line.split("=") for line in out.split())
        time.sleep(0.3)  # the menu follows the mouse once it is mapped
        self.desktop.click(int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) - 10)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


class WineDesktop(Desktop):
    def __init__(self):
        super().__init__(browser=False)
        self.env.update({"WINEPREFIX": WINEPREFIX, "WINEDEBUG": "-all", "LANG": "zh_CN.UTF-8",
                         "LC_ALL": "zh_CN.UTF-8", "WINEDLLOVERRIDES": "mscoree,mshtml="})

    def wine_tray_icons(self):
        """The places (x, y, width, height) of the icons that Wine docked into the tray host."""
        panel = self.find_windows("^panel$")[0]
        px, py, pw, ph = panel[2:6]
        out = self.window_tree()
        icons = []
        for line in out.splitlines():
            if '("explorer.exe"' not in line:
                continue
            m = re.search(r"(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
            w, h, x, y = map(int, m.groups())
            if w <= 32 and h <= 32 and px <= x < px + pw and py <= y < py + ph:
                icons.append((x, y, w, h))
        return icons

    def green_share(self, x, y, w, h):
        """The share of the area's pixels that are clearly green."""
        out = self.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "txt:-"]).stdout
        pixels = [tuple(map(int, m)) for m in re.findall(rb"^\d+,\d+: \((\d+),(\d+),(\d+)", out, re.M)]
        return sum(g > r + 40 and g > b + 40 for r, g, b in pixels) / max(len(pixels), 1)

    def wine_tray_icon(self):
        """The centre of Quarvel's own icon in the tray host: the green one. The shop box's icon
        (white and red) docks beside it, in whichever order Wine gets them there."""
        def quarvel_icon():
            for x, y, w, h in self.wine_tray_icons():
                if self.green_share(x, y, w, h) > 0.2:
                    return x + w // 2, y + h // 2
            return None

        return self.wait_until(quarvel_icon, "Quarvel's icon docked in the tray host")


@unittest.skipUnless(QUARVEL_EXE and os.path.exists(QUARVEL_EXE) and WINEPREFIX, "QUARVEL_EXE and WINEPREFIX not set")
class QuarvelExeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop()
        d = cls.desktop
        # Wine's desktop process belongs to the display it was started on (none, when the prefix
        # was made or the logic tests ran): it is ended, and the server, kept running for these
        # tests, starts the next one here.
        # The server and the services the first program starts stay in the background, holding
        # the output they were given: they are given nothing to wait on.
        for args in (["wineserver", "-k"], ["wineserver", "-p"], ["wine", "cmd", "/c", "exit"]):
            subprocess.run(args, env=d.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
        # The stand-in browser, in a folder with a blank in its name, registered unquoted: the
        # system's own rule must find it.
        folder = os.path.join(d.root, "stand in")
        os.makedirs(folder)
        cls.browser = os.path.join(folder, "browser.exe")
        subprocess.run([MINGW_CC, "-municode", "-mwindows", "-O2", "-o", cls.browser,
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser.c"), "-lshell32"],
                       check=True)
        cls.register_browser()

    @classmethod
    def register_browser(cls):
        for args in ([BROWSERS_KEY, "/ve", "/d", "StandIn"],
                     [BROWSERS_KEY + r"\StandIn\shell\open\command", "/ve", "/d", windows_path(cls.browser)]):
            cls.desktop.run(["wine", "reg", "add", *args, "/f"])

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def start(self, config=None):
        self.quarvel = WineQuarvel(self.desktop, os.path.join(self.desktop.root, "app"), config=config)
        self.addCleanup(self.quarvel.stop)
        return self.quarvel.start()

    def browser_calls(self):
        log = self.browser + ".log"
        if not os.path.exists(log):
            return []
        with open(log, "rb") as f:
            return [line.decode("utf-8").split("\0")[:-1] for line in f.read().split(b"\n") if line]

    def test_first_start_writes_the_default_config_and_stands_at_its_place(self):
        q = self.start()
        self.assertEqual(q.config(), DEFAULT_CONFIG)
        self.assertEqual(q.window(), (1490, 936, 426, 100))
        self.assertIn("_NET_WM_STATE_ABOVE", self.desktop.xprop(TITLE, "_NET_WM_STATE"))
        time.sleep(0.5)
        self.desktop.screenshot("quarvel-exe-mainwindow")

    def test_the_opacity_preset_reaches_the_window(self):
        self.start(config=b"[system]\r\nTrans=20\r\n")
        def opacity():
            m = re.search(r"= (\d+)", self.desktop.xprop(TITLE, "_NET_WM_WINDOW_OPACITY"))
            return m and int(m.group(1))

        self.desktop.wait_until(lambda: opacity() == 0xCCCCCCCC, "80 % opacity")

    def test_a_slot_search_starts_the_registered_browser_with_the_address_as_one_argument(self):
        if os.path.exists(self.browser + ".log"):
            os.remove(self.browser + ".log")
        q = self.start(config=gbk("[system]\r\nButton2Caption=百度\r\nButton2Exe=http://www.baidu.com/s?wd=检索词\r\n"))
        q.click(*EDIT_BOX)
        time.sleep(0.5)  # the click gives the box the focus
        self.desktop.type("tea cup")
        q.click(*SLOT_2)
        calls = self.desktop.wait_until(self.browser_calls, "the stand-in browser", timeout=15)
        # The blank is escaped in the address, which reaches the browser whole, as one argument.
        self.assertEqual(calls, [["http://www.baidu.com/s?wd=tea%20cup"]])

    def test_quit_from_the_tray_menu_writes_the_three_switches(self):
        q = self.start(config=b"[system]\r\nButton1Caption=x\r\n")
        q.click_last_tray_menu_item()  # "退出"
        self.assertEqual(q.process.wait(timeout=15), 0)
        self.assertEqual(q.config(), b"[system]\r\nButton1Caption=x\r\nTrans=20\r\nOnTop=yes\r\nMonitorClip=no\r\n")

    def test_an_engine_from_the_menu_is_stored_and_the_slot_editor_opens(self):
        q = self.start(config=b"[system]\r\n")
        # 自定义, 综合搜索 ▸ 谷歌, 百度
        q.menu(*ARROW_3, "Down", "Down", "Right", "Down", "Return")
        self.desktop.wait_until(lambda: q.config_value("Button3Exe") == "http://www.baidu.com/s?wd=检索词",
                                "the stored engine")
        self.assertEqual(q.config_value("Button3Caption"), "百度")

        q.menu(*ARROW_3, "Down", "Return")  # 自定义
        self.desktop.wait_for_window("^设置按钮相关 - Quarvel$")
        # Wine maps the client area: the outer 406 × 162 less its 3-pixel frame and 19-pixel caption.
        self.assertEqual(self.desktop.geometry("^设置按钮相关 - Quarvel$")[2:], (406 - 6, 162 - 25))
        time.sleep(0.5)
        self.desktop.screenshot("quarvel-exe-slot-editor")

    def test_without_a_browser_a_message_says_the_address_went_to_the_clipboard(self):
        self.desktop.run(["wine", "reg", "delete", BROWSERS_KEY, "/f"])
        self.addCleanup(self.register_browser)
        q = self.start(config=b"[system]\r\nButton2Exe=http://one.example/?q=\xbc\xec\xcb\xf7\xb4\xca\r\n")
        q.click(*EDIT_BOX)
        time.sleep(0.5)
        self.desktop.type("abc")
        q.click(*SLOT_2)
        self.desktop.wait_for_window("^提示：$")
        seen = [""]
        try:
            self.desktop.wait_until(
                lambda: seen.append(self.desktop.clipboard()) or seen[-1] == "http://one.example/?q=abc", "clipboard")
        except AssertionError:
            self.fail(f"the clipboard holds {seen[-1]!r}")
        self.desktop.screenshot("quarvel-exe-no-browser-message")
        self.desktop.key("Return")

    def test_the_global_key_brings_the_window_with_the_clipboards_text_and_takes_it_away(self):
        if os.path.exists(self.browser + ".log"):
            os.remove(self.browser + ".log")
        q = self.start(config=gbk("[system]\r\nButton1Exe=http://one.example/?q=检索词\r\n"
                                  "Button2Exe=http://two.example/?q=检索词\r\n"
                                  "Button3Exe=http://three.example/?q=检索词\r\n"))
        d = self.desktop
        focus = lambda: int(d.run(["xdotool", "getwindowfocus"], check=False).stdout or 0)
        # Windows keeps no selection apart from the clipboard: the clipboard's text is the term.
        d.set_clipboard("green tea")
        # Another window has the keyboard (the shop box: Wine hears keys through its own windows).
        box = d.wait_for_window("^Pelloret，便捷搜宝入口$")[0]
        d.run(["xdotool", "windowfocus", "--sync", box], check=False)
        d.wait_until(lambda: focus() == int(box), "the shop box focused")

        shown = lambda: bool(d.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], check=False).stdout.split())

        # Wine keeps the X focus on the window it had; Windows' own focus moves, which is what
        # Enter shows: it reaches the search box, which holds the clipboard's text.
        d.key("ctrl+alt+q")
        time.sleep(0.5)
        d.key("Return")
        calls = d.wait_until(lambda: len(self.browser_calls()) >= 3 and self.browser_calls(), "three pages", 15)
        self.assertEqual(calls, [["http://three.example/?q=green%20tea"], ["http://two.example/?q=green%20tea"],
                                 ["http://one.example/?q=green%20tea"]])

        # Pressed on the active window, the key hides it; pressed again, it brings it back.
        d.key("ctrl+alt+q")
        d.wait_until(lambda: not shown(), "MainWindow hidden by the key")
        self.assertIsNone(q.process.poll())
        d.set_clipboard("rain")
        d.key("ctrl+alt+q")
        d.wait_until(shown, "MainWindow back after the key")
        time.sleep(0.5)
        d.screenshot("quarvel-exe-hotkey")
        d.key("Return")
        calls = d.wait_until(lambda: len(self.browser_calls()) >= 6 and self.browser_calls(), "three more pages", 15)
        self.assertEqual(calls[3:], [["http://three.example/?q=rain"], ["http://two.example/?q=rain"],
                                     ["http://one.example/?q=rain"]])

    def test_a_global_key_another_program_holds_is_reported_once(self):
        d = self.desktop
        holder = os.path.join(d.root, "key_holder.exe")
        subprocess.run([MINGW_CC, "-municode", "-O2", "-o", holder,
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "key_holder.c")], check=True)
        ready = os.path.join(d.root, "holder.ready")
        p = subprocess.Popen(["wine", holder, windows_path(ready)], env=d.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (p.terminate(), p.wait(timeout=10)))
        d.wait_until(lambda: os.path.exists(ready), "the other program holding the key", timeout=30)
        q = self.start(config=b"[system]\r\n")
        named = lambda: [w for w in q.visible_windows()
                         if d.run(["xdotool", "getwindowname", w], check=False).stdout.decode().strip() == "Quarvel"]
        box = d.wait_until(named, "the message about the key", timeout=20)[0]
        # Its text is checked by the logic tests: Wine's message box gives no copy of it here.
        time.sleep(0.5)
        d.screenshot("quarvel-exe-key-taken")
        d.run(["xdotool", "windowfocus", "--sync", box], check=False)
        d.key("Return")
        d.wait_until(lambda: not named(), "the message closed")
        time.sleep(1.5)
        self.assertEqual(named(), [])  # said once
        self.assertIsNone(q.process.poll())

    def test_the_hosts_open_file_dialog_gives_the_picked_file(self):
        """The host test that needs windows, run on this desktop (without one it is skipped)."""
        # Through the tests' Wine wrapper, which keeps Wine's background processes off the output.
        r = subprocess.run([WINE_RUN, HOST_TESTS, "--gtest_filter=Win32HostTest.TheOpenFileDialog*"],
                           env=self.desktop.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        out = r.stdout.decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, out + r.stderr.decode("utf-8", "replace"))
        self.assertIn("[  PASSED  ] 1 test.", out)
        self.assertNotIn("SKIPPED", out)


if __name__ == "__main__":
    unittest.main()
