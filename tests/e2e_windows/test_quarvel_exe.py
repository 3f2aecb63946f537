"""quarvel.exe, the Windows build, under Wine on a private Xvfb desktop with a tray host: its
place, config.ini, opacity, a search reaching the default browser from the registry, quit from
the tray menu, settings kept in the user's folder when the program's folder is read-only, the
host's tests that need a desktop (the open-file dialog, the web control), the online notice and
pop-up pages from a blog stand-in on loopback, and a feedback mail to aiosmtpd on loopback.

One desktop and one Wine prefix serve every test here; the Wine server keeps running between
them, so that each start takes well under a second."""
import os
import pwd
import re
import shutil
import subprocess
import sys
import json
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from desktop import Desktop, Quarvel, gbk  # noqa: E402
from test_mainwindow import DEFAULT_CONFIG  # noqa: E402
from test_notice import AD_LINK, CONTENT, CSS, HEAD_LINE, Blog  # noqa: E402

QUARVEL_EXE = os.environ.get("QUARVEL_EXE", "")
HOST_TESTS = os.environ.get("QUARVEL_WIN32_HOST_TESTS", "")
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "wine-run.sh")
WINEPREFIX = os.environ.get("WINEPREFIX", "")
NET_TOOL = os.environ.get("QUARVEL_NET_TOOL", "")
ENV = os.environ
SMTP_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qt", "peers", "smtp_peer.py")
MINGW_CC = "x86_64-w64-mingw32-gcc-posix"
TITLE = "^Quarvel v2.16$"
BROWSERS_KEY = r"HKLM\SOFTWARE\Clients\StartMenuInternet"
ARROW_3 = (300, 65)  # the engine menu of slot 3
SLOT_2 = (157, 65)  # the caption of slot 2
EDIT_BOX = (200, 39)
STRIP = (0, 84, 426, 16)  # 窗口假下, the notice's strip at the foot of the collapsed window
MORE = (373, 12)  # MainWindow's "更多" menu
BOX = "^Pelloret，便捷搜宝入口$"
BOX_MORE_BUTTON = (213, 8)
FEEDBACK = "^用户反馈 - Quarvel v2.16$"
# Three slots whose pages are told apart by their host.
THREE_SLOTS = gbk("[system]\r\nButton1Exe=http://one.example/?q=检索词\r\n"
                  "Button2Exe=http://two.example/?q=检索词\r\n"
                  "Button3Exe=http://three.example/?q=检索词\r\n")
MESSAGE_BOX, ADDRESS_BOX, SUBMIT = (160, 130), (180, 257), (160, 289)  # in the feedback window


def folder_bytes(folder):
    """Each file of the folder with its bytes."""
    files = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    return files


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
        cls.window_texts_exe = os.path.join(d.root, "window_texts.exe")
        subprocess.run([MINGW_CC, "-O2", "-o", cls.window_texts_exe,
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_texts.c")], check=True)
        # The mail server's certificate, for the name the build mails to, trusted in the prefix.
        cls.mail_cert = os.path.join(d.root, "mail-cert.pem")
        if NET_TOOL:
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                            "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                            "-keyout", cls.mail_cert + ".key", "-out", cls.mail_cert],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            r = subprocess.run([WINE_RUN, NET_TOOL, "trust", windows_path(cls.mail_cert)], env=d.env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            assert r.returncode == 0, r.stdout + r.stderr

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

    def windows(self):
        """{title: [(class, (x, y, width, height), text) for each child window]} of the visible
        top-level windows, as the windows themselves tell."""
        r = subprocess.run([WINE_RUN, self.window_texts_exe], env=self.desktop.env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
        found = {}
        children = None
        for line in r.stdout.decode("utf-8", "replace").splitlines():
            fields = line.split("\t")
            if fields[0] == "window" and len(fields) == 3:
                children = found.setdefault(fields[2], [])
            elif fields[0] == "child" and len(fields) == 4 and children is not None:
                children.append((fields[1], tuple(map(int, fields[2].split(","))), fields[3]))
        return found

    def texts_in(self, title):
        return [text for _, _, text in self.windows().get(title, [])]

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

    def test_the_tray_icon_coming_after_the_window_leaves_it_the_keys(self):
        # The window paints before its controls' windows and its tray icon are made: a press in
        # the search box as soon as the window is up keeps the keys there once the icon docks.
        if os.path.exists(self.browser + ".log"):
            os.remove(self.browser + ".log")
        q = self.start(config=THREE_SLOTS)
        q.click(*EDIT_BOX)
        self.desktop.wine_tray_icon()
        time.sleep(1)
        self.desktop.type("tea")
        self.desktop.key("Return")
        calls = self.desktop.wait_until(lambda: len(self.browser_calls()) >= 3 and self.browser_calls(), "three pages", 15)
        self.assertEqual(calls, [["http://three.example/?q=tea"], ["http://two.example/?q=tea"],
                                 ["http://one.example/?q=tea"]])

    def test_the_global_key_brings_the_window_with_the_clipboards_text_and_takes_it_away(self):
        if os.path.exists(self.browser + ".log"):
            os.remove(self.browser + ".log")
        q = self.start(config=THREE_SLOTS)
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

    def test_a_read_only_program_folder_keeps_the_settings_in_the_users_folder(self):
        """As under Program Files: the settings start as byte copies of those beside the program,
        in %APPDATA%\\Quarvel, where the shop box's page goes too and quit writes the switches."""
        preset = gbk("[system]\r\nButton1Caption=预设\r\nTrans=40\r\n")
        box = gbk("[general]\r\ntrans=60\r\nposition=右下\r\n")
        user = os.path.join(WINEPREFIX, "drive_c", "users", pwd.getpwuid(os.getuid()).pw_name,
                            "AppData", "Roaming", "Quarvel")
        shutil.rmtree(user, ignore_errors=True)
        self.addCleanup(shutil.rmtree, user, True)
        folder = os.path.join(self.desktop.root, "read only app")
        q = WineQuarvel(self.desktop, folder, config=preset)
        with open(os.path.join(folder, "PelloretBox.ini"), "wb") as f:
            f.write(box)
        before = folder_bytes(folder)
        # Root may write anywhere a mode allows nothing: the folder is made read-only for everyone.
        subprocess.run(["mount", "--bind", folder, folder], check=True)
        self.addCleanup(subprocess.run, ["umount", folder], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True)
        self.addCleanup(q.stop)
        self.quarvel = q
        q.start()
        with open(os.path.join(user, "config.ini"), "rb") as f:
            self.assertEqual(f.read(), preset)
        with open(os.path.join(user, "PelloretBox.ini"), "rb") as f:
            self.assertEqual(f.read(), box)
        self.desktop.wait_until(lambda: os.path.exists(os.path.join(user, "tb_temp.htm")), "the shop box's page")
        q.click_last_tray_menu_item()  # "退出"
        self.assertEqual(q.process.wait(timeout=15), 0)
        with open(os.path.join(user, "config.ini"), "rb") as f:
            self.assertEqual(f.read(), preset + b"OnTop=yes\r\nMonitorClip=no\r\n")
        self.assertEqual(folder_bytes(folder), before)

    def test_the_host_tests_that_need_a_desktop(self):
        """The open-file dialog, the drawn controls and the web control, run on this desktop
        (without one they are skipped). The web control's own libraries are not turned off for
        them."""
        tests = ["Win32HostTest.TheOpenFileDialogGivesThePickedFileAndNothingWhenCancelled",
                 "FormWindowTest.LabelsAndBoxesAreDrawnByTheirWindowUnlessTheyMustLieAboveOrHoldOne",
                 "FormWindowTest.PressesAndCursorsReachTheDrawnControlOnTop",
                 "FormWindowTest.APictureButtonLightensUnderTheMouse",
                 "FormWindowTest.TheDropTargetIsRegisteredAfterTheWindowIsDrawn",
                 "WebViewTest.TheControlComesWithTheFirstAddressFillsItsViewAndGoesWithTheWindow",
                 "WebViewTest.TheControlsEventsKeepTheViewOnItsPageAndSendClickedWebWindowsToTheBrowser"]
        env = dict(self.desktop.env, WINEDLLOVERRIDES="mscoree=")
        # Through the tests' Wine wrapper, which keeps Wine's background processes off the output.
        r = subprocess.run([WINE_RUN, HOST_TESTS, "--gtest_filter=" + ":".join(tests)],
                           env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        out = r.stdout.decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, out + r.stderr.decode("utf-8", "replace"))
        for test in tests:
            self.assertIn("[       OK ] " + test, out)
        self.assertNotIn("SKIPPED", out)

    def test_the_notice_fills_the_strip_and_the_box_and_the_pop_up_writes_the_served_page(self):
        notice, miniweb = (urllib.parse.urlsplit(ENV.get(name, "")) for name in ("QUARVEL_NOTICE_URL",
                                                                                   "QUARVEL_MINIWEB_URL"))
        if notice.hostname != "127.0.0.1" or miniweb.port != notice.port:
            self.skipTest("this build does not fetch its pages from one loopback server")
        css_url = f"http://127.0.0.1:{notice.port}/style.css"
        blog = Blog(notice.port, {
            notice.path: gbk("<html><body>今日 [联机信息开始]\r\n[广告文本开始]限时推荐：Quarvel 2.16 新版[广告文本结束]\r\n"
                             f"[广告链接开始]{AD_LINK}[广告链接结束]\r\n"
                             "[检索词预设开始]天气 新闻[检索词预设结束]\r\n[联机信息结束]</body></html>"),
            miniweb.path: gbk(f"<html>[联机信息开始][css网址开始]{css_url}[css网址结束]\r\n[子夹1html内容开始]")
            + CONTENT + gbk("[子夹1html内容结束][联机信息结束]</html>"),
            "/style.css": CSS,
        })
        self.addCleanup(blog.close)
        if os.path.exists(self.browser + ".log"):
            os.remove(self.browser + ".log")
        q = self.start(config=b"[system]\r\n")
        d = self.desktop
        # The strip is drawn by MainWindow itself (no window of its own to ask for its text): it
        # is seen as its pixels, before the notice and after it, and by where a click on it leads.
        def strip():
            left, top, _, _ = q.window()
            return d.run(["import", "-window", "root", "-crop", f"{STRIP[2]}x{STRIP[3]}+{left + STRIP[0]}+"
                          f"{top + STRIP[1]}", "-depth", "8", "txt:-"]).stdout
        time.sleep(0.5)
        before = strip()
        d.wait_until(lambda: notice.path in blog.requests, "the notice's fetch", timeout=15)
        # The empty search box shows the hot-search hint, and the strip the advertisement.
        seen = [None]

        def shown():
            seen[0] = self.texts_in("Quarvel v2.16")
            return "热门搜索：天气 新闻" in seen[0]

        try:
            d.wait_until(shown, "the notice's hint in MainWindow", timeout=15)
        except AssertionError:
            self.fail(f"MainWindow shows {seen[0]}")
        d.wait_until(lambda: strip() != before, "the strip drawn anew", timeout=5)
        d.screenshot("quarvel-exe-notice")
        q.click(STRIP[0] + 40, STRIP[1] + STRIP[3] // 2)
        calls = d.wait_until(self.browser_calls, "the advertisement's page", timeout=15)
        self.assertEqual(calls, [[AD_LINK]])

        # "特别推荐", the last item of the shop box's "≡" menu: both files of the ad folder from
        # the served page.
        left, top, _, _ = d.geometry(BOX)
        q.popup(lambda: d.click(left + BOX_MORE_BUTTON[0], top + BOX_MORE_BUTTON[1]))
        time.sleep(0.3)
        d.key("Up", "Return")
        ad = os.path.join(q.folder, "ad")

        def ad_file(name):
            path = os.path.join(ad, name)
            if not os.path.exists(path):
                return None
            with open(path, "rb") as f:
                return f.read()

        d.wait_until(lambda: ad_file("miniweb1.html") == HEAD_LINE + CONTENT, "the pop-up's page", timeout=15)
        self.assertEqual(ad_file("css.css"), CSS)
        self.assertIn(miniweb.path, blog.requests)
        self.assertIn("/style.css", blog.requests)

    def test_a_feedback_mail_goes_through_the_window_over_tls(self):
        if ENV.get("QUARVEL_SMTP_SERVER") != "localhost" or not ENV.get("QUARVEL_SMTP_PORT") or not NET_TOOL:
            self.skipTest("this build does not mail to localhost")
        folder = os.path.join(self.desktop.root, "mail")
        os.makedirs(folder, exist_ok=True)
        server = subprocess.Popen(
            ["/usr/bin/python3", SMTP_PEER, "--dir", folder, "--port", ENV["QUARVEL_SMTP_PORT"], "--tls-cert",
             self.mail_cert, "--login", ENV["QUARVEL_SMTP_LOGIN"], "--password", ENV["QUARVEL_SMTP_PASSWORD"]],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)

        def stop():
            server.stdin.close()
            server.wait(timeout=10)
            server.stdout.close()

        self.addCleanup(stop)
        self.assertTrue(server.stdout.readline().startswith(b"PORT "))

        q = self.start()
        d = self.desktop
        q.menu(*MORE, "Up", "Return")  # "用户反馈", the last item
        d.wait_for_window(FEEDBACK)
        time.sleep(0.5)
        left, top, _, _ = d.geometry(FEEDBACK)
        for (x, y), text in ((MESSAGE_BOX, "sent from quarvel.exe"), (ADDRESS_BOX, "me@example.org")):
            d.click(left + x, top + y)
            time.sleep(0.3)
            d.type(text)
        d.screenshot("quarvel-exe-feedback")
        d.click(left + SUBMIT[0], top + SUBMIT[1])
        mail_json = os.path.join(folder, "mail-1.json")
        d.wait_until(lambda: os.path.exists(mail_json), "the mail at the server", timeout=60)
        d.wait_until(lambda: "提交成功，谢谢您！" in self.texts_in("用户反馈 - Quarvel v2.16"), "the answer", timeout=15)
        d.screenshot("quarvel-exe-feedback-sent")
        d.key("Return")
        with open(mail_json, encoding="utf-8") as f:
            mail = json.load(f)
        sender = ENV["QUARVEL_SMTP_SENDER"]
        self.assertEqual((mail["mail_from"], mail["rcpt_tos"]), (sender, [ENV["QUARVEL_FEEDBACK_RECIPIENT"]]))
        self.assertEqual(mail["from"], f'"{sender}" <{sender}>')
        self.assertEqual(bytes.fromhex(mail["subject_hex"]).decode("gbk"), "用户反馈 - Quarvel v2.16")
        text = mail["parts"][0]
        self.assertEqual((text["type"], text["charset"], text["encoding"]), ("text/plain", "gb2312", "base64"))
        body = bytes.fromhex(text["payload_hex"]).decode("gbk")
        self.assertTrue(body.startswith("sent from quarvel.exe\r\n"), body)
        self.assertIn("me@example.org", body)
        with open(os.path.join(folder, "events.txt"), encoding="utf-8") as f:
            events = f.read().splitlines()
        self.assertEqual([e for e in events if e.startswith("AUTH")], ["AUTH LOGIN accepted tls"])


if __name__ == "__main__":
    unittest.main()
