"""The program as its Debian package installs it, unpacked into a private root (QUARVEL_ROOT):
started the way its menu entry says, by name on the PATH, it comes up at the lower right, finds
its web module for the shop box, opens a slot's page in the default browser, writes its
autostart entry for the installed program file, keeps its settings in the user's data folder,
and writes nothing into the installed tree."""
import configparser
import os
import shlex
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from desktop import DesktopTest, Quarvel  # noqa: E402
from shop_server import ShopServer  # noqa: E402

ROOT = os.environ.get("QUARVEL_ROOT", "")
SCRIPT_URL = os.environ.get("QUARVEL_SHOP_SCRIPT_URL", "")
APP_ID = "io.github.quarvel.Quarvel"
BOX = "^Pelloret，便捷搜宝入口$"
BLUE = (0x33, 0x66, 0xff)
BLUE_AT = (20, 55)
SLOT_2 = (157, 65)
MORE = (373, 12)
SETTINGS = "^设置 - Quarvel$"


def tree(root):
    """Every file and folder under root with its size and modification time."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            found[os.path.relpath(path, root)] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return found


class InstalledProgramTest(DesktopTest):
    def setUp(self):
        if not ROOT or not os.path.exists(os.path.join(ROOT, "usr", "bin", "quarvel")):
            raise unittest.SkipTest("QUARVEL_ROOT holds no installed program")
        if not SCRIPT_URL.startswith("http://127.0.0.1:"):
            raise unittest.SkipTest("the build's QUARVEL_SHOP_SCRIPT_URL is not a loopback address")
        super().setUp()
        self.desktop.start_window_manager()
        outside = os.path.join(self.desktop.root, "outside.png")
        self.server = ShopServer(SCRIPT_URL, "http://shop.example/", outside)
        self.addCleanup(self.server.close)

    def menu_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(ROOT, "usr", "share", "applications", APP_ID + ".desktop"), encoding="utf-8")
        return entry["Desktop Entry"]

    def pixel(self, x, y):
        out = self.desktop.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"]).stdout
        hexcolour = out.decode().split("#")[-1][:6]
        return tuple(int(hexcolour[i:i + 2], 16) for i in (0, 2, 4))

    def test_the_installed_program_runs_from_its_menu_entry_as_a_user_runs_it(self):
        d = self.desktop
        bin_folder = os.path.join(ROOT, "usr", "bin")
        before = tree(ROOT)
        data = os.path.join(d.data_home, "Quarvel")

        # Started as the menu entry says, found on the PATH.
        entry = self.menu_entry()
        d.env["PATH"] = bin_folder + os.pathsep + d.env["PATH"]
        q = Quarvel(d, folder=bin_folder)
        q.command = shlex.split(entry["Exec"])
        self.assertEqual(q.command, ["quarvel"])
        q.start()
        self.quarvel = q
        self.assertEqual(q.window(), (1490, 936, 426, 100))
        # The desktop ties the window to its entry by the window's class.
        self.assertIn(f'"{entry["StartupWMClass"]}"', d.xprop("^Quarvel v2.16$", "WM_CLASS"))

        # The shop box's page is drawn: the web module was found in the installed tree.
        d.wait_until(lambda: "drawn" in self.server.reports(), "the script's box", timeout=30)
        d.wait_until(lambda: self.pixel(d.geometry(BOX)[0] + BLUE_AT[0], d.geometry(BOX)[1] + BLUE_AT[1]) == BLUE,
                     "the drawn shop box")
        self.assertTrue(os.path.exists(os.path.join(data, "tb_temp.htm")))

        # A slot's page goes to the default browser (the second slot of a fresh installation).
        q.click(*SLOT_2)
        self.assertEqual(d.wait_for_browser_calls(1), [[
            "http://union.dangdang.com/transfer/transfer.aspx?from=P-613874&backurl="
            "http://search.book.dangdang.com/search.aspx?key="]])

        # Autostart, ticked on a fresh installation, starts the installed program file.
        q.menu(*MORE, "Down", "Return")  # "设置"
        d.wait_for_window(SETTINGS)
        d.screenshot("installed-settings")
        d.close_by_window_manager(SETTINGS)
        autostart = os.path.join(d.config_home, "autostart", "Quarvel.desktop")
        d.wait_until(lambda: os.path.exists(autostart), "the autostart entry")
        with open(autostart) as f:
            self.assertIn(f'Exec="{os.path.join(bin_folder, "quarvel")}"', f.read().splitlines())

        self.assertEqual(q.quit_from_tray(), 0)
        # The settings are the user's; the installed tree is as the package left it.
        with open(os.path.join(data, "config.ini"), "rb") as f:
            settings = f.read()
        self.assertIn(b"autostart=yes", settings)
        self.assertIn(b"OnTop=", settings)
        self.assertEqual(tree(ROOT), before)
        self.assertNoUnexpectedStderr()


if __name__ == "__main__":
    unittest.main()
