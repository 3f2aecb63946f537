"""The program's tray icons on a notification area that speaks StatusNotifierItem over D-Bus (as
KDE Plasma's and GNOME's AppIndicator extension do), with no XEmbed tray: a private session bus
with a stand-in watcher, and the test calling the items as such a panel does."""
import os
import queue
import re
import subprocess
import sys
import threading
import time
import unittest

import dbus

from desktop import DesktopTest, gbk

MAIN = "^Quarvel v2.16$"
BOX = "^Pelloret，便捷搜宝入口$"
MAIN_CLOSE = (414, 12)
BOX_CLOSE = (227, 8)
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
HERE = os.path.dirname(os.path.abspath(__file__))

MAIN_MENU = ["显示主窗口", "-", "搜宝推荐：Pelloret", "-", "淘宝淘实惠", "-", "退出"]
BOX_MENU = ["显示主窗口", "-", "淘宝淘实惠", "-", "特别推荐", "-", "检查更新", "-", "退出"]


class StatusNotifierTest(DesktopTest):
    tray = False  # no XEmbed tray: only the D-Bus one shows the icons

    def setUp(self):
        super().setUp()
        d = self.desktop
        socket = os.path.join(d.root, "bus")
        self.address = f"unix:path={socket}"
        d.processes.append(subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={self.address}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        d.wait_until(lambda: os.path.exists(socket), "the session bus")
        d.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.watcher = subprocess.Popen([sys.executable, os.path.join(HERE, "sni_watcher.py")], env=d.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        d.processes.append(self.watcher)
        self.lines = queue.Queue()
        threading.Thread(target=self.read_watcher, daemon=True).start()
        self.assertEqual(self.lines.get(timeout=20), "ready")
        self.bus = dbus.bus.BusConnection(self.address)
        self.addCleanup(self.bus.close)

    def read_watcher(self):
        for line in self.watcher.stdout:
            self.lines.put(line.decode().strip())

    def items(self, count):
        """The first count items that registered, each as (service, path)."""
        found = []
        while len(found) < count:
            line = self.lines.get(timeout=20)
            _, service, path = line.split()
            found.append((service, path))
        return found

    def properties(self, item):
        return self.bus.get_object(*item).GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)

    def menu_entries(self, item):
        """The item's exported menu, as (id, label or "-") in order."""
        path = self.properties(item)["Menu"]
        self.assertNotEqual(path, "/NO_DBUSMENU")
        menu = self.bus.get_object(item[0], path)
        _, (_, _, children) = menu.GetLayout(0, -1, [], dbus_interface=MENU)
        entries = []
        for child in children:
            number, props, _ = child
            if props.get("visible", True) is False:
                continue
            label = "-" if props.get("type") == "separator" else str(props.get("label", ""))
            entries.append((int(number), label))
        return menu, entries

    def visible(self, name):
        """Whether one of the program's mapped windows has this name (a pattern)."""
        for wid in self.quarvel.visible_windows():
            title = self.desktop.run(["xdotool", "getwindowname", wid], check=False).stdout.decode("utf-8", "replace")
            if re.search(name, title.strip()):
                return True
        return False

    def timed_call(self, method, *args, **kwargs):
        """Calls a D-Bus method and returns how long the answer took, in seconds."""
        start = time.monotonic()
        method(*args, timeout=10, **kwargs)
        return time.monotonic() - start

    def test_items_export_their_menus_answer_at_once_and_quit_writes_the_settings(self):
        q = self.start(config=gbk("[system]\r\nButton3Caption=三\r\n"))
        d = self.desktop
        registered = self.items(2)
        by_tip = {}
        for item in registered:
            tip = self.properties(item)["ToolTip"]
            by_tip[str(tip[2])] = item
        main = by_tip["Quarvel v2.16"]
        box = next(item for item in registered if item != main)

        main_menu, main_entries = self.menu_entries(main)
        _, box_entries = self.menu_entries(box)
        self.assertEqual([label for _, label in main_entries], MAIN_MENU)
        self.assertEqual([label for _, label in box_entries], BOX_MENU)
        self.assertIsNone(q.process.poll())
        self.assertEqual([q.config_value(key) for key in ("OnTop", "MonitorClip", "Trans")], [None] * 3)

        # The close button hides MainWindow: the icon shows it again.
        q.click(*MAIN_CLOSE)
        d.wait_until(lambda: not self.visible(MAIN), "MainWindow hidden")
        # A left click on the icon opens the tray menu, as on any tray, but the panel's call is
        # answered at once, not when the menu closes.
        main_item = self.bus.get_object(*main)
        menu_window = q.popup(lambda: self.assertLess(
            self.timed_call(main_item.Activate, 10, 10, dbus_interface=ITEM), 2.0))
        self.assertIsNone(q.process.poll())
        time.sleep(0.3)  # the menu takes the keyboard once it is mapped
        d.key("Down", "Return")
        d.wait_until(lambda: self.visible(MAIN), "MainWindow shown from the menu")
        d.wait_until(lambda: menu_window not in q.visible_windows(), "the menu gone")

        # The box's icon shows the box again on a left click.
        left, top, _, _ = d.geometry(BOX)
        d.click(left + BOX_CLOSE[0], top + BOX_CLOSE[1])
        d.wait_until(lambda: not self.visible(BOX), "the shop box hidden")
        self.assertLess(self.timed_call(self.bus.get_object(*box).Activate, 10, 10, dbus_interface=ITEM), 2.0)
        d.wait_until(lambda: self.visible(BOX), "the shop box back")

        # "退出" chosen in the panel's own menu ends the program with its settings written.
        quit_id = next(number for number, label in main_entries if label == "退出")
        self.assertLess(self.timed_call(main_menu.Event, quit_id, "clicked", dbus.Int32(0, variant_level=1),
                                        dbus.UInt32(0), dbus_interface=MENU), 2.0)
        self.assertEqual(q.process.wait(timeout=20), 0)
        self.assertEqual(q.config_value("OnTop"), "yes")
        self.assertEqual(q.config_value("MonitorClip"), "no")
        self.assertEqual(q.config_value("Trans"), "20")
        self.assertNoUnexpectedStderr()


if __name__ == "__main__":
    unittest.main()
