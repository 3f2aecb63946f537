"""SettingsWindow on a real desktop with a window manager: closing it by the title bar's close
button stores both settings at once and registers or removes autostart in the user's XDG
autostart folder; the maker's links; "检查更新"."""
import os
import time
import unittest

from desktop import DesktopTest

MORE = (373, 12)
SLOT_2 = (157, 65)
SETTINGS = "^设置 - Quarvel$"
KEY_BOX = (130, 48)
AUTOSTART_BOX = (14, 18)
IE_BOX = (99, 18)
COPY_CONTACT = (176, 142)
CONTACT = os.environ.get("QUARVEL_CONTACT_ADDRESS", "")
BLOG = os.environ.get("QUARVEL_BLOG_URL", "")


class SettingsTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.desktop.start_window_manager()

    def open_settings(self, q):
        q.menu(*MORE, "Down", "Return")  # "设置", the first item
        self.desktop.wait_for_window(SETTINGS)
        return self.desktop.client_area(SETTINGS)

    def click_in(self, area, x, y):
        self.desktop.click(area[0] + x, area[1] + y)

    def close_settings(self):
        self.desktop.close_by_window_manager(SETTINGS)
        self.desktop.wait_until(
            lambda: not self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", SETTINGS],
                                         check=False).stdout.split(), "the closed settings window")

    def test_the_close_button_stores_both_settings_and_writes_or_removes_autostart(self):
        q = self.start(config=b"[system]\r\nuseie=no\r\n")
        entry = os.path.join(self.desktop.config_home, "autostart", "Quarvel.desktop")
        self.open_settings(q)
        self.desktop.screenshot("settings-window")
        self.close_settings()

        # Ticked on a fresh installation: the entry starts this very program file.
        self.desktop.wait_until(lambda: os.path.exists(entry), "the autostart entry")
        with open(entry) as f:
            lines = f.read().splitlines()
        self.assertIn("Type=Application", lines)
        self.assertIn(f'Exec="{q.binary}"', lines)
        self.assertEqual(q.config_value("autostart"), "yes")
        self.assertEqual(q.config_value("useie"), "no")

        area = self.open_settings(q)
        self.click_in(area, *AUTOSTART_BOX)
        self.click_in(area, *IE_BOX)
        self.close_settings()
        self.desktop.wait_until(lambda: not os.path.exists(entry), "the removed autostart entry")
        self.assertEqual(q.config_value("autostart"), "no")
        self.assertEqual(q.config_value("useie"), "yes")

        # The very next page takes the Internet Explorer way, which this desktop lacks.
        title, text, clipboard = q.message(lambda: q.click(*SLOT_2))
        self.assertEqual(title, "提示：")
        self.assertEqual(text, "未安装IE或IE未安装至默认路径，该网址已送至剪贴板。")
        self.assertEqual(clipboard, "http://www.baidu.com/s?wd=")
        self.desktop.key("Return")
        self.assertEqual(self.desktop.browser_calls(), [])
        self.assertNoUnexpectedStderr()

    def test_when_autostart_cannot_be_made_a_desktop_shortcut_is_offered(self):
        q = self.start(config=b"[system]\r\nautostart=yes\r\n")
        # A file where the autostart folder should be: no entry can be made there.
        with open(os.path.join(self.desktop.config_home, "autostart"), "w") as f:
            f.write("not a folder")
        desktop_folder = os.path.join(self.desktop.home, "Desktop")
        os.makedirs(desktop_folder)
        marker = os.path.join(q.folder, "shortcut.ini")

        # "是" (the default) makes the desktop shortcut, which starts this program.
        self.open_settings(q)
        title, text, _ = q.message(lambda: self.desktop.close_by_window_manager(SETTINGS))
        self.assertEqual(title, "错误：")
        self.assertEqual(text, "　　设置开机自启失败！是否在桌面创建程序快捷方式？\n　　点是：尝试在桌面创建本程序的快捷方式；\n"
                               "　　点否：什么也不做；\n　　点取消，今后遇到相同问题不再询问。")
        self.desktop.screenshot("autostart-question")
        self.desktop.key("Return")
        shortcut = os.path.join(desktop_folder, "Quarvel.desktop")
        self.desktop.wait_until(lambda: os.path.exists(shortcut), "the desktop shortcut")
        with open(shortcut) as f:
            self.assertIn(f'Exec="{q.binary}"', f.read().splitlines())
        self.assertFalse(os.path.exists(marker))

        # "取消" silences the question for good.
        self.open_settings(q)
        q.message(lambda: self.desktop.close_by_window_manager(SETTINGS))
        self.desktop.key("Escape")
        self.desktop.wait_until(lambda: os.path.exists(marker), "shortcut.ini")
        with open(marker, "rb") as f:
            self.assertEqual(f.read(), b"[general]\r\n")
        self.open_settings(q)
        before = q.visible_windows(tips=False)
        self.close_settings()
        time.sleep(1)  # a question would be up by now
        self.assertEqual(len(q.visible_windows(tips=False)), len(before) - 1)
        self.assertEqual(q.config_value("autostart"), "yes")

    def test_the_makers_links_and_check_for_updates(self):
        q = self.start(config=b"[system]\r\nuseie=no\r\n")
        q.menu(*MORE, "Down", "Down", "Down", "Down", "Return")  # "检查更新"
        self.assertEqual(self.desktop.wait_for_browser_calls(1), [[BLOG]])

        area = self.open_settings(q)
        self.click_in(area, *COPY_CONTACT)
        self.desktop.wait_until(lambda: self.desktop.clipboard() == CONTACT, "the contact address")
        self.click_in(area, 60, 108)  # the contact label opens the blog without its final "/"
        self.assertEqual(self.desktop.wait_for_browser_calls(2)[1], [BLOG.rstrip("/")])

        title, text, _ = q.message(lambda: self.click_in(area, 60, 78))
        self.assertEqual(title, "Quarvel - 推荐您下载使用Kestrune！")
        self.assertTrue(text.startswith("1　Kestrune的功能\n"), text)
        self.desktop.screenshot("kestrune-help")
        self.desktop.key("Return")  # "是", the default
        self.assertEqual(self.desktop.wait_for_browser_calls(3)[2], [os.environ["QUARVEL_DOWNLOAD_URL"]])

    def test_a_combination_pressed_in_the_key_box_is_taken_at_once(self):
        q = self.start(config=b"[system]\r\n")
        d = self.desktop
        area = self.open_settings(q)
        self.click_in(area, *KEY_BOX)
        time.sleep(0.3)
        d.key("q")  # no modifier: refused, the stored key stays
        d.key("ctrl+shift+k")
        d.wait_until(lambda: q.config_value("Hotkey") == "Ctrl+Shift+K", "the new key stored")
        d.screenshot("settings-window-key")
        # The new key works at once, from the settings window too; the old one is let go.
        main = lambda: bool(d.run(["xdotool", "search", "--onlyvisible", "--name", "^Quarvel v2.16$"],
                                  check=False).stdout.split())
        d.key("ctrl+shift+k")
        time.sleep(0.5)
        d.key("ctrl+shift+k")  # MainWindow is active now: the key takes it away
        d.wait_until(lambda: not main(), "MainWindow hidden by the new key")
        d.key("ctrl+shift+k")
        d.wait_until(main, "MainWindow back")
        self.close_settings()
        self.assertEqual(q.config_value("Hotkey"), "Ctrl+Shift+K")


if __name__ == "__main__":
    unittest.main()
