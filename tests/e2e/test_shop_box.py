"""The shop search box in the real program: the page drawn by a loader script from a loopback
server, its place and opacity, the new-window link to the default browser, what the page may not
do, its menus, "×", its tray icon, its settings across a restart, and a start without network or
without the web engine's module."""
import os
import re
import subprocess
import time
import unittest

from desktop import DesktopTest, Quarvel, gbk
from shop_server import ShopServer

SCRIPT_URL = os.environ.get("QUARVEL_SHOP_SCRIPT_URL", "")
BOX = "^Pelloret，便捷搜宝入口$"
LINK = "http://shop.example/s?q=%E6%B7%98&from=box"
BLUE = (0x33, 0x66, 0xff)
# Places inside the box: its drag handle, "≡", "×", and the script's link (the page starts at
# -10, -1 in the window: the view stands at -12, -14 inside its frame at 2, 13).
MORE_BUTTON = (213, 8)
CLOSE_BUTTON = (227, 8)
LINK_AT = (-10 + 60 + 30, -1 + 20 + 15)
FILE_LINK_AT = (-10 + 190 + 20, -1 + 20 + 15)
BLUE_AT = (20, 55)


def loopback_script():
    if not SCRIPT_URL.startswith("http://127.0.0.1:"):
        raise unittest.SkipTest("the build's QUARVEL_SHOP_SCRIPT_URL is not a loopback address")
    return SCRIPT_URL


class ShopBoxDesktopTest(DesktopTest):
    def box(self):
        """The box's place and size, once it is there."""
        def geometry():
            try:
                return self.desktop.geometry(BOX)
            except (AssertionError, subprocess.CalledProcessError):
                return None
        return self.desktop.wait_until(geometry, "the shop box", timeout=20)

    def wait_drawn(self):
        """Waits until the loader script has drawn the box's page."""
        self.desktop.wait_until(lambda: "drawn" in self.server.reports(), "the script's box", timeout=20)
        self.desktop.wait_until(lambda: self.pixel(self.box()[0] + BLUE_AT[0], self.box()[1] + BLUE_AT[1]) == BLUE,
                                "the drawn search box")

    def box_click(self, x, y, button=1):
        left, top, _, _ = self.box()
        self.desktop.click(left + x, top + y, button)

    def pixel(self, x, y):
        out = self.desktop.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"]).stdout
        hexcolour = out.decode().split("#")[-1][:6]
        return tuple(int(hexcolour[i:i + 2], 16) for i in (0, 2, 4))

    def box_tray_icon(self):
        """The centre of the box's own tray icon: it came second, left of the program's."""
        icons = self.desktop.tray_icons()
        self.assertEqual(len(icons), 2, icons)
        return icons[0]

    def ini(self, q):
        path = os.path.join(q.folder, "PelloretBox.ini")
        with open(path, "rb") as f:
            return f.read()


class ShopBoxTest(ShopBoxDesktopTest):
    def setUp(self):
        super().setUp()
        outside = os.path.join(self.desktop.root, "outside.png")
        self.app = os.path.join(self.desktop.root, "app")
        os.makedirs(self.app)
        for path in (outside, os.path.join(self.app, "own.png")):
            subprocess.run(["convert", "-size", "4x4", "xc:red", path], check=True)
        os.symlink(outside, os.path.join(self.app, "linked.png"))
        self.server = ShopServer(loopback_script(), LINK, outside)
        self.addCleanup(self.server.close)

    def test_the_box_shows_the_scripts_search_box_and_sends_new_windows_to_the_browser(self):
        q = self.start()
        d = self.desktop
        self.wait_drawn()
        self.assertEqual(self.box(), (843, 978, 234, 62))
        self.assertIn(f"= {0xCCCCCCCC}", d.xprop(BOX, "_NET_WM_WINDOW_OPACITY"))
        self.assertTrue(os.path.exists(os.path.join(q.folder, "tb_temp.htm")))

        # The script ran inside the page that the program wrote, and drew into the box.
        reports = d.wait_until(lambda: len(self.server.reports()) >= 9 and self.server.reports(),
                               "the script's reports", timeout=20)
        self.assertEqual(reports["pid"], "mm_40718263_0_0,249,#0065FF")
        d.screenshot("shop-box-and-mainwindow")

        # The page loads no local file and stays where the program put it.
        self.assertEqual(reports["fetch"], "refused")
        self.assertEqual(reports["read_outside"], "refused")
        self.assertEqual(reports["read_own"], "refused")
        self.assertEqual(reports["outside"], "refused")
        self.assertEqual(reports["linked"], "refused")
        self.assertEqual(reports["own"], "refused")
        d.wait_until(lambda: "stayed" in self.server.reports(), "the page still there", timeout=5)

        # A new-window link goes to the default browser, exactly; a file link goes nowhere.
        self.box_click(*FILE_LINK_AT)
        self.box_click(*LINK_AT)
        self.assertEqual(d.wait_for_browser_calls(1), [[LINK]])
        time.sleep(1)
        self.assertEqual(d.browser_calls(), [[LINK]])
        # The switches the program gave its web engine are not the browser's.
        self.assertIsNone(d.browser_starts()[0][2])
        self.assertEqual(q.top_level_windows(), ["Quarvel v2.16", "Pelloret，便捷搜宝入口"], "no window of its own")

        # "居中" from "≡", then quit: written in GBK, and the next start centres the box.
        self.box_click(*MORE_BUTTON)
        time.sleep(0.5)
        d.key("Down", "Down", "Right", "Down", "Return")
        d.wait_until(lambda: self.box() == (843, 509, 234, 62), "the centred box")
        self.assertEqual(q.quit_from_tray(), 0)
        self.assertEqual(self.ini(q), b"[general]\r\ntrans=20\r\nposition=" + gbk("居中") + b"\r\n")
        self.assertFalse(os.path.exists(os.path.join(q.folder, "tb_temp.htm")))

        q = Quarvel(d).start()
        self.wait_drawn()
        self.assertEqual(self.box(), (843, 509, 234, 62))
        self.assertEqual(q.quit_from_tray(), 0)

    def test_close_hides_the_box_its_tray_icon_brings_it_back_and_exit_closes_only_it(self):
        q = self.start()
        d = self.desktop
        self.wait_drawn()
        self.box_click(*CLOSE_BUTTON)
        d.wait_until(lambda: not d.run(["xdotool", "search", "--onlyvisible", "--name", BOX], check=False)
                     .stdout.split(), "the hidden box")
        self.assertEqual(self.ini(q), b"[general]\r\ntrans=20\r\nposition=" + gbk("中下") + b"\r\n")

        x, y = self.box_tray_icon()
        d.click(x, y)
        self.assertEqual(self.box(), (843, 978, 234, 62))
        d.screenshot("shop-box-back-from-tray")

        # "退出" is the last item of the box's tray menu: only the box goes.
        q.popup(lambda: d.click(x, y, 3))
        time.sleep(0.3)
        d.key("Up", "Return")
        d.wait_until(lambda: not d.find_windows(BOX) or not d.run(
            ["xdotool", "search", "--onlyvisible", "--name", BOX], check=False).stdout.split(), "the box gone")
        d.wait_until(lambda: len(d.tray_icons()) == 1, "one tray icon left")
        self.assertFalse(os.path.exists(os.path.join(q.folder, "tb_temp.htm")))
        self.assertIsNone(q.process.poll())

        # "搜宝推荐：Pelloret" in MainWindow's tray menu makes it anew.
        q.tray_menu("Down", "Down", "Return")
        self.assertEqual(self.box(), (843, 978, 234, 62))
        self.assertTrue(os.path.exists(os.path.join(q.folder, "tb_temp.htm")))
        # The new box settles first (its icon back at the program's left, its page drawn), so that
        # neither the icons nor the keyboard move while "退出" is being picked.
        d.wait_until(lambda: len(d.tray_icons()) == 2, "both tray icons")
        self.wait_drawn()
        self.assertEqual(q.quit_from_tray(), 0)


class OfflineTest(ShopBoxDesktopTest):
    def test_without_the_script_the_box_shows_empty_and_nothing_is_said_or_hangs(self):
        loopback_script()  # nobody listens there
        q = self.start()
        self.assertEqual(self.box(), (843, 978, 234, 62))
        time.sleep(3)
        self.desktop.screenshot("shop-box-offline")
        self.assertEqual(q.top_level_windows(), ["Quarvel v2.16", "Pelloret，便捷搜宝入口"], "no message")
        self.assertEqual(q.quit_from_tray(), 0)


class WithoutWebModuleTest(ShopBoxDesktopTest):
    def test_without_the_module_the_program_says_why_once_and_works(self):
        q = Quarvel(self.desktop, web_module=False)
        self.quarvel = q.start()
        self.assertEqual(self.box(), (843, 978, 234, 62))
        self.desktop.wait_until(lambda: q.unexpected_stderr(), "the line on stderr")
        time.sleep(1)
        lines = q.unexpected_stderr()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("quarvel-web.so", lines[0])
        self.assertEqual(q.quit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()


class ShopBoxStackingTest(ShopBoxDesktopTest):
    """The box's every-second tick under a real window manager, with another always-on-top
    window over it."""

    def stacking(self):
        """The managed windows from the bottom up, as the window manager stacks them."""
        out = self.desktop.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).stdout.decode()
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]

    def active(self):
        out = self.desktop.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout.decode()
        return int(re.findall(r"0x[0-9a-f]+", out)[0], 16)

    def setUp(self):
        super().setUp()
        self.server = ShopServer(loopback_script(), LINK, os.path.join(self.desktop.root, "none.png"))
        self.addCleanup(self.server.close)

    def test_the_box_comes_back_above_another_top_window_without_taking_the_focus(self):
        d = self.desktop
        d.start_window_manager()
        self.start()
        # The web engine's start holds the program up for a while: the test begins after it.
        self.wait_drawn()
        left, top, width, height = self.box()
        box = int(d.window_id(BOX), 16)
        # Another program's window over the box, switched always-on-top and given the focus:
        # the window manager puts it above the box.
        other = subprocess.Popen(["xmessage", "-geometry", f"{width + 80}x{height + 40}+{left - 40}+{top - 20}",
                                  "-title", "covering", "covering the box"], env=d.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d.processes.append(other)
        cover = int(d.wait_for_window("^covering$")[0])
        d.run(["wmctrl", "-i", "-r", hex(cover), "-b", "add,above"])
        d.run(["xdotool", "windowactivate", "--sync", str(cover)])
        self.assertIn("_NET_WM_STATE_ABOVE", d.run(["xprop", "-id", hex(cover), "_NET_WM_STATE"]).stdout.decode())
        # Within a tick or two the box stands above it again, and the focus stays where it was.
        d.wait_until(lambda: box in self.stacking() and cover in self.stacking() and
                     self.stacking().index(box) > self.stacking().index(cover), "the box above the other window",
                     timeout=10)
        self.assertEqual(self.active(), cover)
        # It stays there: the covering window raised once more is covered again.
        d.run(["xdotool", "windowraise", str(cover)])
        d.wait_until(lambda: self.stacking().index(box) > self.stacking().index(cover), "the box above again",
                     timeout=10)
        self.assertEqual(self.active(), cover)
        d.screenshot("box-above-other-top-window")
