"""Searching on a real desktop: the term typed into MainWindow opens the filled-in addresses in
the desktop's default browser, one argument each, in the right order."""
import json
import os
import signal
import time
import unittest

from desktop import DesktopTest, gbk

SEARCH_BOX = (200, 39)
SLOT_2 = (157, 65)
TOGETHER = (362, 65)
ARROW_3 = (300, 65)

CONFIG = gbk("[system]\r\nButton1Caption=一\r\nButton1Exe=http://one.example/s?q=检索词\r\n"
             "Button2Caption=二\r\nButton2Exe=http://two.example/s?q=检索词&x=1\r\n"
             "Button3Caption=三\r\nButton3Exe=http://three.example/检索词/\r\n")

TERM = "天气 AT&T"
ENCODED = "天气%20AT%26T"


CLEAR = (12, 39)
TOOL_BOX_SWITCH = (401, 39)
COPY = (338, 39)


class TypingTest(DesktopTest):
    def type_term(self, q, term=TERM):
        """Types the term into the search box and reads it back through the copy label.
        xdotool now and then loses a Chinese character to Qt's keymap update; then it types
        again."""
        if not getattr(self, "tool_box_open", False):
            q.click(*TOOL_BOX_SWITCH)
            self.tool_box_open = True
        for _ in range(3):
            q.click(*CLEAR)
            self.desktop.type(term)
            self.desktop.set_clipboard("")
            q.click(*COPY)
            try:
                self.desktop.wait_until(lambda: self.desktop.clipboard() == term, "the copied term", timeout=3)
                return
            except AssertionError:
                continue
        self.fail(f"could not type {term!r}: the box held {self.desktop.clipboard()!r}")


class SearchTest(TypingTest):
    def test_enter_slot_label_and_together_open_the_right_pages(self):
        q = self.start(config=CONFIG)
        d = self.desktop
        self.type_term(q)
        d.key("Return")
        calls = d.wait_for_browser_calls(3)
        self.assertEqual(calls, [[f"http://three.example/{ENCODED}/"],
                                 [f"http://two.example/s?q={ENCODED}&x=1"],
                                 [f"http://one.example/s?q={ENCODED}"]])

        q.click(*SLOT_2)
        calls = d.wait_for_browser_calls(4)
        self.assertEqual(calls[3], [f"http://two.example/s?q={ENCODED}&x=1"])

        q.click(*TOGETHER)
        calls = d.wait_for_browser_calls(7)
        self.assertEqual(calls[4:], [[f"http://one.example/s?q={ENCODED}"],
                                     [f"http://two.example/s?q={ENCODED}&x=1"],
                                     [f"http://three.example/{ENCODED}/"]])
        d.screenshot("search")
        self.assertNoUnexpectedStderr()

    def test_an_engine_from_the_menu_is_used_by_the_next_search(self):
        q = self.start(config=CONFIG)
        # 自定义, 综合搜索 ▸ 谷歌, 百度
        q.menu(*ARROW_3, "Down", "Down", "Right", "Down", "Return")
        self.desktop.wait_until(lambda: q.config_value("Button3Caption") == "百度", "the stored engine")
        self.assertEqual(q.config_value("Button3Exe"), "http://www.baidu.com/s?wd=检索词")
        self.type_term(q, "x")
        q.click(*TOGETHER)
        self.assertEqual(self.desktop.wait_for_browser_calls(3)[2], ["http://www.baidu.com/s?wd=x"])

    def test_the_slot_editor_stores_what_is_typed(self):
        q = self.start(config=CONFIG)
        q.menu(*ARROW_3, "Down", "Return")  # 自定义
        d = self.desktop
        d.wait_for_window("^设置按钮相关 - Quarvel$")
        left, top, width, height = d.geometry("^设置按钮相关 - Quarvel$")
        self.assertEqual((width, height), (406, 162))
        d.screenshot("slot-editor")
        d.click(left + 150, top + 26)  # the caption box
        d.key("ctrl+a")
        d.type("Wiki")
        d.click(left + 200, top + 60)  # the template box
        d.key("ctrl+a")
        d.set_clipboard("http://wiki.example/?s=检索词")
        d.key("ctrl+v")
        d.click(left + 200, top + 110)  # 确定
        self.desktop.wait_until(lambda: q.config_value("Button3Caption") == "Wiki", "the stored slot")
        self.assertEqual(q.config_value("Button3Exe"), "http://wiki.example/?s=检索词")
        self.assertNoUnexpectedStderr()


# Hostile templates: a lead byte before a quote once let the escaping backslash become its
# second byte, so that the quote ended the argument and switches reached the browser.
HOSTILE = (b"[system]\r\nButton1Exe=http://one.example/?x=\x81\" --kiosk file:///etc/passwd&q=" + gbk("检索词") +
           b"\r\nButton2Exe=http://two.example/?x=\xa1\\\" --new-window http://evil.example/\\\r\n"
           b"Button3Exe=\r\n")


class HostileInputTest(DesktopTest):
    def test_whatever_a_template_holds_the_browser_gets_one_argument(self):
        q = self.start(config=HOSTILE)
        d = self.desktop
        q.click(*SEARCH_BOX)
        d.type("a")
        d.key("Return")
        calls = d.wait_for_browser_calls(3)
        time.sleep(0.5)
        self.assertEqual(d.browser_calls(), [
            [],  # slot 3's template is empty: no argument at all
            ['http://two.example/?x=?" --new-window http://evil.example/\\'],
            ['http://one.example/?x=?" --kiosk file:///etc/passwd&q=a'],
        ])
        self.assertNoUnexpectedStderr()

    def test_a_term_too_long_for_an_address_is_taken_whole_and_refused_once(self):
        q = self.start(config=CONFIG)
        d = self.desktop
        q.click(*TOOL_BOX_SWITCH)
        term = "a" * 40000
        d.set_clipboard(term)
        q.click(*SEARCH_BOX)
        d.key("ctrl+v")
        time.sleep(1.5)  # the paste fetches the clipboard's text after the key
        d.set_clipboard("kept")
        q.click(*TOGETHER)
        d.wait_for_window("^提示：$")
        d.screenshot("term-too-long")
        d.key("Return")
        d.wait_until(lambda: not d.find_windows("^提示：$"), "the message to close")
        time.sleep(1.5)  # a second message would be up by now
        self.assertEqual(d.find_windows("^提示：$"), [])
        self.assertEqual(d.browser_calls(), [])
        self.assertEqual(d.clipboard(), "kept")
        # The box holds the whole term: nothing was cut at 32,767 characters.
        q.click(*COPY)
        d.wait_until(lambda: d.clipboard() != "kept", "the copied term")
        self.assertEqual(len(d.clipboard()), 40000)
        self.assertNoUnexpectedStderr()


class NoBrowserTest(DesktopTest):
    def test_without_a_browser_the_address_goes_to_the_clipboard_with_a_message(self):
        os.remove(os.path.join(self.desktop.config_home, "mimeapps.list"))
        q = self.start(config=CONFIG)
        q.click(*SEARCH_BOX)
        self.desktop.type("abc")
        q.click(*SLOT_2)
        self.desktop.wait_for_window("^提示：$")
        self.assertEqual(self.desktop.clipboard(), "http://two.example/s?q=abc&x=1")
        self.desktop.screenshot("no-browser-message")
        self.desktop.key("Return")
        self.assertEqual(self.desktop.browser_calls(), [])


class PageOrderTest(TypingTest):
    """A browser that, like Firefox, takes a moment to start and then takes the addresses of
    later starts: the pages of one search reach it in the order of the slots, none lost."""

    def setUp(self):
        super().setUp()
        d = self.desktop
        self.pages = os.path.join(d.root, "pages")
        os.makedirs(self.pages)
        script = os.path.join(d.root, "standin browser")
        here = os.path.dirname(os.path.abspath(__file__))
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nexec /usr/bin/python3 '{here}/standin_browser.py' '{self.pages}' \"$@\"\n")
        os.chmod(script, 0o755)
        d.make_default_browser(script)
        self.addCleanup(self.stop_browser)

    def stop_browser(self):
        try:
            with open(os.path.join(self.pages, "browser.pid")) as f:
                os.kill(int(f.read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass

    def logged(self):
        path = os.path.join(self.pages, "pages.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_for_pages(self, count):
        return self.desktop.wait_until(lambda: len(self.logged()) >= count and self.logged(), f"{count} pages")

    def test_enter_and_together_open_the_pages_in_the_order_of_the_slots(self):
        q = self.start(config=CONFIG)
        self.type_term(q, "order")
        self.desktop.key("Return")
        three, two, one = ("http://three.example/order/", "http://two.example/s?q=order&x=1",
                           "http://one.example/s?q=order")
        self.assertEqual(self.wait_for_pages(3), [["opened", three], ["opened", two], ["opened", one]])
        q.click(*TOGETHER)
        self.assertEqual(self.wait_for_pages(6)[3:], [["opened", one], ["opened", two], ["opened", three]])
        self.assertNoUnexpectedStderr()


if __name__ == "__main__":
    unittest.main()
