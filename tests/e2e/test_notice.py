"""The online notice and the mini web pop-up in the real program, against a blog stand-in on
loopback: the hint in the empty search box and the search with its terms, the strip's link,
"特别推荐" writing both files and showing the pop-up at the lower right, and both offline."""
import http.server
import os
import socketserver
import subprocess
import threading
import time
import unittest
import urllib.parse

from desktop import DesktopTest, gbk

NOTICE_URL = os.environ.get("QUARVEL_NOTICE_URL", "")
MINIWEB_URL = os.environ.get("QUARVEL_MINIWEB_URL", "")

CONFIG = gbk("[system]\r\nButton1Caption=一\r\nButton1Exe=http://one.example/s?q=检索词\r\n")
SLOT_1 = (57, 65)
STRIP = (60, 92)  # 窗口假下 at the foot of the collapsed window, left of where the pop-up comes
BOX = "^Pelloret，便捷搜宝入口$"
BOX_MORE_BUTTON = (213, 8)
BOX_CLOSE_BUTTON = (227, 8)

AD_LINK = "http://127.0.0.1:19100/landing?from=strip&x=1"
CSS = b"a:link { color: #008000; font-size: 20px; font-family: Verdana }\r\nbody { background: #FFFFE0 }\r\n"
CONTENT = gbk('<body><p align="center"><a href="http://shop.example/deal?id=7&from=mini" '
              'target="_blank">今日特价：蓝色茶杯</a></p>\r\n<p>第二行 &lt;b&gt;</p></body>')
HEAD_LINE = b'<head><link rel="stylesheet" type="text/css" href="css.css"/> </head>'


def loopback(url):
    parts = urllib.parse.urlsplit(url)
    if parts.hostname != "127.0.0.1" or not parts.port:
        raise unittest.SkipTest(f"the build's address {url!r} is not on loopback")
    return parts


class Blog:
    """The maker's blog on loopback: the notice page, the pop-up's page and its style sheet."""

    def __init__(self, port, pages):
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                body = pages.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        socketserver.TCPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class NoticeDesktopTest(DesktopTest):
    def popup(self, q):
        """The mini web pop-up's place and size: the one window of the program that is 298 × 112."""
        def find():
            for wid in q.visible_windows():
                out = self.desktop.run(["xdotool", "getwindowgeometry", "--shell", wid], check=False).stdout.decode()
                if "WIDTH=298\n" in out and "HEIGHT=112\n" in out:
                    values = dict(line.split("=") for line in out.split())
                    return int(values["X"]), int(values["Y"]), 298, 112
            return None
        return self.desktop.wait_until(find, "the mini web pop-up", timeout=20)

    def special_offer(self, q):
        """"特别推荐", the last item of the shop box's "≡" menu."""
        left, top, _, _ = self.desktop.wait_until(lambda: self.box_geometry(), "the shop box", timeout=20)
        q.popup(lambda: self.desktop.click(left + BOX_MORE_BUTTON[0], top + BOX_MORE_BUTTON[1]))
        time.sleep(0.3)
        self.desktop.key("Up", "Return")

    def box_geometry(self):
        try:
            return self.desktop.geometry(BOX)
        except (AssertionError, subprocess.CalledProcessError):
            return None

    def ad_file(self, q, name):
        with open(os.path.join(q.folder, "ad", name), "rb") as f:
            return f.read()


class NoticeTest(NoticeDesktopTest):
    def setUp(self):
        super().setUp()
        notice = loopback(NOTICE_URL)
        miniweb = loopback(MINIWEB_URL)
        self.assertEqual(notice.port, miniweb.port)
        css_url = f"http://127.0.0.1:{notice.port}/style.css"
        self.blog = Blog(notice.port, {
            notice.path: gbk("<html><body>今日 [联机信息开始]\r\n[广告文本开始]限时推荐：Quarvel 2.16 新版[广告文本结束]\r\n"
                             f"[广告链接开始]{AD_LINK}[广告链接结束]\r\n"
                             "[检索词预设开始]天气 新闻[检索词预设结束]\r\n[联机信息结束]</body></html>"),
            miniweb.path: gbk(f"<html>[联机信息开始][css网址开始]{css_url}[css网址结束]\r\n[子夹1html内容开始]")
            + CONTENT + gbk("[子夹1html内容结束][联机信息结束]</html>"),
            "/style.css": CSS,
        })
        self.addCleanup(self.blog.close)
        self.notice_path = notice.path

    def test_the_notice_fills_the_strip_and_the_box_and_the_pop_up_shows_the_blog_page(self):
        started = time.monotonic()
        q = self.start(config=CONFIG)
        d = self.desktop
        d.wait_until(lambda: self.notice_path in self.blog.requests, "the notice's fetch", timeout=12)
        self.assertLess(time.monotonic() - started, 11.5)
        # The start-up tips cover the search box for a while.
        time.sleep(max(0.0, started + 20 - time.monotonic()))
        d.screenshot("notice-strip-and-hint")

        # The hint's terms are searched without the prefix.
        q.click(*SLOT_1)
        self.assertEqual(d.wait_for_browser_calls(1), [["http://one.example/s?q=天气%20新闻"]])

        # The strip opens the advertisement's link.
        q.click(*STRIP)
        self.assertEqual(d.wait_for_browser_calls(2)[1], [AD_LINK])

        # "特别推荐": the blog page's content and style sheet, written and shown at the lower right.
        self.special_offer(q)
        self.assertEqual(self.popup(q), (1618, 924, 298, 112))
        self.assertEqual(self.ad_file(q, "css.css"), CSS)
        self.assertEqual(self.ad_file(q, "miniweb1.html"), HEAD_LINE + CONTENT)
        time.sleep(3)  # the page is drawn by the web engine
        d.screenshot("notice-three-windows")

        # Its link for a new window goes to the default browser (the view shows the page from
        # 10, 16 on: the frame cuts off the top of the first line).
        d.click(1618 + 180, 924 + 18)
        self.assertEqual(d.wait_for_browser_calls(3)[2], ["http://shop.example/deal?id=7&from=mini"])

        # Opening it again only brings it forward.
        fetched = self.blog.requests.count(urllib.parse.urlsplit(MINIWEB_URL).path)
        self.special_offer(q)
        time.sleep(1)
        self.assertEqual(self.blog.requests.count(urllib.parse.urlsplit(MINIWEB_URL).path), fetched)
        self.assertEqual(q.quit_from_tray(), 0)
        self.assertNoUnexpectedStderr()


class OfflineTest(NoticeDesktopTest):
    def test_offline_nothing_is_said_the_strip_opens_the_shop_box_and_the_pop_up_shows_its_default_page(self):
        loopback(NOTICE_URL)  # nobody listens there
        q = self.start()
        d = self.desktop
        time.sleep(11)  # past the first notice
        self.assertEqual(q.top_level_windows(), ["Quarvel v2.16", "Pelloret，便捷搜宝入口"], "no message")

        # The strip shows its default text: a click brings back the closed shop box.
        left, top, _, _ = d.wait_until(lambda: self.box_geometry(), "the shop box", timeout=20)
        d.click(left + BOX_CLOSE_BUTTON[0], top + BOX_CLOSE_BUTTON[1])
        d.wait_until(lambda: not self.box_geometry(), "the hidden shop box")
        q.click(*STRIP)
        d.wait_until(lambda: self.box_geometry(), "the shop box back")
        self.assertEqual(d.browser_calls(), [])

        self.special_offer(q)
        self.assertEqual(self.popup(q), (1618, 924, 298, 112))
        self.assertEqual(len(self.ad_file(q, "css.css")), 947)
        page = self.ad_file(q, "miniweb1.html")
        self.assertTrue(page.startswith(b"<html>\r\n<head>\r\n"))
        self.assertIn(gbk(">淘宝网，淘实惠！</a>"), page)
        time.sleep(3)
        d.screenshot("mini-web-offline")
        self.assertEqual(q.quit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
