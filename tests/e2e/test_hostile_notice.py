"""The notice's fetch in the real program against hostile servers on the notice's loopback
address: one that accepts and never answers, one that trickles its bytes, one that sends a notice
of 3 MB; and the mini web pop-up's fetch from one that never answers. The window keeps answering the desktop's pings throughout (the figure is the longest a
ping waited), and each fetch ends within its bound."""
import os
import socket
import subprocess
import threading
import time
import unittest
import urllib.parse

from desktop import gbk
from test_notice import NoticeDesktopTest

NOTICE_URL = os.environ.get("QUARVEL_NOTICE_URL", "")
PINGWATCH = os.environ.get("QUARVEL_PINGWATCH", "")

CONFIG = gbk("[system]\r\nButton1Caption=一\r\nButton1Exe=http://one.example/s?q=检索词\r\n")
SLOT_1 = (57, 65)
STRIP = (60, 92)
AD_LINK = "http://127.0.0.1:19100/landing?huge=1"
# Longer than any pause of a busy machine, far shorter than the 10 s the fetch takes.
LONGEST_PING_MS = 2000


class HostileServer:
    """A server on the notice's port: "silent" accepts and never says a word, "trickle" sends the
    head of an answer and then one byte every 200 ms, "page" sends the page it is given. It notes
    when each connection came and when the client closed it."""

    def __init__(self, port, mode, page=b""):
        self.mode, self.page = mode, page
        self.connections = []  # [accepted, closed or None], monotonic seconds
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(8)
        self.running = True
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while self.running:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            record = [time.monotonic(), None]
            self.connections.append(record)
            threading.Thread(target=self.serve, args=(conn, record), daemon=True).start()

    def serve(self, conn, record):
        try:
            conn.recv(65536)
            if self.mode == "page":
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(self.page) + self.page)
            elif self.mode == "trickle":
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n")
                while self.running:
                    conn.sendall(b"x")
                    time.sleep(0.2)
            conn.settimeout(1)
            while self.running:  # until the client closes
                try:
                    if not conn.recv(65536):
                        break
                except socket.timeout:
                    continue
        except OSError:
            pass
        record[1] = time.monotonic()
        conn.close()

    def close(self):
        self.running = False
        try:
            self.sock.shutdown(socket.SHUT_RDWR)  # wakes the accept, which holds the port
        except OSError:
            pass
        self.sock.close()


class HostileNoticeTest(NoticeDesktopTest):
    def setUp(self):
        if not PINGWATCH or not os.path.exists(PINGWATCH):
            raise unittest.SkipTest("QUARVEL_PINGWATCH is not set")
        parts = urllib.parse.urlsplit(NOTICE_URL)
        if parts.hostname != "127.0.0.1" or not parts.port:
            raise unittest.SkipTest(f"the build's address {NOTICE_URL!r} is not on loopback")
        self.port = parts.port
        super().setUp()

    def serve(self, mode, page=b""):
        server = HostileServer(self.port, mode, page)
        self.addCleanup(server.close)
        return server

    def start_watched(self, until_ms=22000):
        """Starts the program with pings to MainWindow from 3 s after it appeared (the first
        notice comes 5 to 10 s after start) until until_ms; returns the watcher."""
        watcher = subprocess.Popen([PINGWATCH, "Quarvel v2.16", "3000", str(until_ms)], env=self.desktop.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.desktop.processes.append(watcher)
        started = time.monotonic()
        q = self.start(config=CONFIG)
        return q, watcher, started

    def longest_ping(self, watcher):
        out, _ = watcher.communicate(timeout=60)
        longest, answered, _ = out.split()
        self.assertGreater(int(answered), 100)
        return float(longest)

    def test_a_server_that_never_answers_holds_neither_the_window_nor_the_program(self):
        server = self.serve("silent")
        q, watcher, started = self.start_watched()
        longest = self.longest_ping(watcher)
        self.assertEqual(len(server.connections), 1)
        accepted = server.connections[0][0]
        self.assertLess(accepted - started, 11)
        self.assertLess(longest, LONGEST_PING_MS)
        # The fetch gives up within its total bound (20 s) and the strip keeps its default.
        self.desktop.wait_until(lambda: server.connections[0][1], "the fetch's end", timeout=25)
        self.assertLess(server.connections[0][1] - accepted, 22)
        self.assertEqual(q.quit_from_tray(), 0)

    def test_a_server_that_trickles_its_bytes_is_given_up_on_within_the_bound(self):
        server = self.serve("trickle")
        q, watcher, _ = self.start_watched()
        self.assertLess(self.longest_ping(watcher), LONGEST_PING_MS)
        self.desktop.wait_until(lambda: server.connections and server.connections[0][1], "the fetch's end",
                                timeout=30)
        accepted, closed = server.connections[0]
        self.assertGreater(closed - accepted, 18)  # bytes kept coming: only the total bound ends it
        self.assertLess(closed - accepted, 22)
        self.assertEqual(len(server.connections), 1)
        self.assertEqual(q.quit_from_tray(), 0)

    def test_the_pop_up_s_fetch_from_a_server_that_never_answers_leaves_the_window_answering(self):
        server = self.serve("silent")
        q, watcher, started = self.start_watched(until_ms=45000)
        # After the notice's cycle has given up on its fetch: "特别推荐".
        time.sleep(max(0.0, started + 22 - time.monotonic()))
        self.assertEqual(len(server.connections), 1)
        chosen = time.monotonic()
        self.special_offer(q)
        self.desktop.wait_until(lambda: len(server.connections) == 2, "the pop-up's fetch")
        # The pop-up comes after the 10 s wait, with its default page.
        self.assertEqual(self.popup(q), (1618, 924, 298, 112))
        self.assertGreater(time.monotonic() - chosen, 9.5)
        self.assertIn(gbk(">淘宝网，淘实惠！</a>"), self.ad_file(q, "miniweb1.html"))
        self.assertLess(self.longest_ping(watcher), LONGEST_PING_MS)
        self.assertEqual(q.quit_from_tray(), 0)

    def test_a_notice_of_3_mb_shows_a_bounded_line_and_keeps_the_window_answering(self):
        ad = "巨型广告\r\n" + "广告文本" * (3 * 1024 * 1024 // 8)
        terms = "热门" * 50000
        page = gbk("[联机信息开始][广告文本开始]" + ad + "[广告文本结束][广告链接开始]" + AD_LINK
                   + "[广告链接结束][检索词预设开始]" + terms + "[检索词预设结束][联机信息结束]")
        self.assertGreater(len(page), 3 * 1024 * 1024)
        server = self.serve("page", page)
        q, watcher, started = self.start_watched()
        self.assertLess(self.longest_ping(watcher), LONGEST_PING_MS)
        self.assertEqual(len(server.connections), 1)
        time.sleep(max(0.0, started + 24 - time.monotonic()))  # the start-up tips cover the box
        self.desktop.screenshot("notice-of-3-mb")

        # The hint's terms are those of the notice, cut to 1024 bytes (256 characters here).
        q.click(*SLOT_1)
        self.assertEqual(self.desktop.wait_for_browser_calls(1), [["http://one.example/s?q=" + "热门" * 256]])
        q.click(*STRIP)
        self.assertEqual(self.desktop.wait_for_browser_calls(2)[1], [AD_LINK])
        self.assertEqual(q.quit_from_tray(), 0)
        self.assertNoUnexpectedStderr()


if __name__ == "__main__":
    unittest.main()
