"""The Win32 host's network operations under Wine against real servers on loopback: pages
fetched with WinHTTP from a web server these tests run (plain and TLS, redirects, failures and
servers that never finish).

The host is driven through net_tool.exe (QUARVEL_NET_TOOL) in the Wine prefix of WINEPREFIX; the
TLS certificates the tests make are trusted in that prefix."""
import hashlib
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

NET_TOOL = os.environ.get("QUARVEL_NET_TOOL", "")
WINEPREFIX = os.environ.get("WINEPREFIX", "")
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "wine-run.sh")
HTTP_PORT, HTTPS_PORT = 19500, 19501
AGENT = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"
MB = 1024 * 1024
# Bytes a text conversion would spoil: a zero, 0xFF, GBK, a lone CR.
PAGE = b"<p>\xc8\xc8\xc3\xc5 page</p>\x00\xff\r tail"
TOTAL_BOUND = 20  # seconds a fetch may take at most, redirects included


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def make_certificate(folder, name, common_name):
    """A self-signed certificate for the DNS name, with its key beside it ("<name>.pem.key")."""
    cert = os.path.join(folder, name + ".pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=" + common_name, "-addext", "subjectAltName=DNS:" + common_name,
                    "-keyout", cert + ".key", "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert


def run_tool(*args, timeout=120):
    r = subprocess.run([WINE_RUN, NET_TOOL, *args], stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return r.returncode, r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace")


class Pages(BaseHTTPRequestHandler):
    """The web server's answers, by path."""
    protocol_version = "HTTP/1.0"
    stop = threading.Event()
    requests = []
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=(), length=True):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location, status=302):
        self.answer(status, headers=[("Location", location)])

    def do_GET(self):
        with self.lock:
            self.requests.append((self.server.server_address[1], self.requestline, dict(self.headers.items())))
        path = self.path
        if path == "/page":
            self.answer(200, PAGE)
        elif path == "/to-relative":
            self.redirect("page", 301)
        elif path == "/to-http":
            self.redirect(f"http://127.0.0.1:{HTTP_PORT}/page", 307)
        elif path == "/to-https":
            self.redirect(f"https://localhost:{HTTPS_PORT}/page")
        elif path == "/to-file":
            self.redirect("file:///C:/windows/win.ini")
        elif path == "/to-ftp":
            self.redirect(f"ftp://127.0.0.1:{HTTP_PORT}/ftp-target", 303)
        elif path == "/loop":
            self.redirect("/loop")
        elif path.startswith("/chain/"):  # /chain/n: n redirects before the page
            n = int(path.rsplit("/", 1)[1])
            self.redirect(f"/chain/{n - 1}" if n > 1 else "/page")
        elif path == "/no-location":
            self.answer(302)
        elif path.startswith("/announced/"):
            self.answer(200, b"a" * int(path.rsplit("/", 1)[1]))
        elif path.startswith("/unannounced/"):  # the body ends with the connection
            self.answer(200, b"u" * int(path.rsplit("/", 1)[1]), length=False)
        elif path == "/lies-big":  # announces 5 MB and sends a small page
            self.answer(200, PAGE, headers=[("Content-Length", str(5 * MB))], length=False)
        elif path == "/cut-short":
            self.answer(200, b"c" * 500, headers=[("Content-Length", "1000")], length=False)
        elif path == "/silent":
            self.stop.wait(120)
        elif path == "/late":  # answers after longer than a connection may take, within the bound
            time.sleep(12)
            self.answer(200, PAGE)
        elif path == "/stalled":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"s" * 1000)
            self.wfile.flush()
            self.stop.wait(120)
        elif path == "/trickle":  # a byte every half second, for ever
            self.send_response(200)
            self.end_headers()
            while not self.stop.wait(0.5):
                self.wfile.write(b"t")
                self.wfile.flush()
        else:
            self.answer(404, b"<h1>not here</h1>")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gives up on an answer (too large, a certificate it refuses) is expected.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            super().handle_error(request, client_address)

    def __init__(self, family, address, context=None):
        self.address_family = family
        super().__init__(address, Pages)
        if context:
            self.socket = context.wrap_socket(self.socket, server_side=True)
        threading.Thread(target=self.serve_forever, daemon=True).start()


@unittest.skipUnless(NET_TOOL and os.path.exists(NET_TOOL) and WINEPREFIX, "QUARVEL_NET_TOOL and WINEPREFIX not set")
class FetchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quarvel-net-")
        cert = make_certificate(cls.folder, "localhost", "localhost")
        status, out = run_tool("trust", windows_path(cert))
        assert status == 0, out
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, cert + ".key")
        cls.servers = [Server(socket.AF_INET, ("127.0.0.1", HTTP_PORT)),
                       Server(socket.AF_INET, ("127.0.0.1", HTTPS_PORT), context)]
        try:  # "localhost" may be looked up as ::1 first
            cls.servers.append(Server(socket.AF_INET6, ("::1", HTTPS_PORT), context))
        except OSError:
            pass

    @classmethod
    def tearDownClass(cls):
        Pages.stop.set()
        for server in cls.servers:
            server.shutdown()
            server.server_close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def fetch(self, urls):
        """{url: (seconds, body or None)} for the addresses, fetched at once by the host's routine."""
        out = tempfile.mkdtemp(dir=self.folder)
        status, text = run_tool("fetch", windows_path(out), *urls, timeout=TOTAL_BOUND * 3)
        self.assertEqual(status, 0, text)
        results = {}
        for line in text.splitlines():
            parts = line.split()
            if len(parts) != 3 or not parts[0].isdigit():
                continue
            i, ms, outcome = int(parts[0]), int(parts[1]), parts[2]
            body = None
            if outcome == "ok":
                with open(os.path.join(out, f"{i}.body"), "rb") as f:
                    body = f.read()
            results[urls[i]] = (ms / 1000, body)
        self.assertEqual(len(results), len(urls), text)
        return results

    def test_pages_redirects_and_refusals(self):
        http, https = f"http://127.0.0.1:{HTTP_PORT}", f"https://localhost:{HTTPS_PORT}"
        cases = [  # address, the body expected (None: the fetch fails)
            (http + "/page", PAGE),
            ("HTTP://127.0.0.1:%d/page" % HTTP_PORT, PAGE),
            (https + "/page", PAGE),
            (http + "/to-relative", PAGE),
            (http + "/to-http", PAGE),
            (http + "/to-https", PAGE),
            (http + f"/chain/10", PAGE),
            (http + f"/chain/11", None),
            (http + "/loop", None),
            (http + "/to-file", None),
            (http + "/to-ftp", None),
            (http + "/no-location", None),
            (http + "/missing", None),
            (f"https://127.0.0.1:{HTTPS_PORT}/page", None),  # the certificate names another host
            (f"ftp://127.0.0.1:{HTTP_PORT}/page", None),
            (f"file:///C:/windows/win.ini", None),
            (http + f"/announced/{4 * MB}", b"a" * (4 * MB)),
            (http + f"/unannounced/{4 * MB}", b"u" * (4 * MB)),
            (http + f"/announced/{5 * MB}", None),
            (http + f"/unannounced/{5 * MB}", None),
            (http + f"/unannounced/{4 * MB + 1}", None),
            (http + "/lies-big", None),
            (http + "/cut-short", None),
        ]
        results = self.fetch([url for url, _ in cases])
        for url, expected in cases:
            with self.subTest(url=url):
                body = results[url][1]
                if expected is None:
                    self.assertIsNone(body)
                else:
                    self.assertIsNotNone(body, "the fetch failed")
                    self.assertEqual(hashlib.sha256(body).hexdigest(), hashlib.sha256(expected).hexdigest(),
                                     f"{len(body)} bytes")

        with Pages.lock:
            seen = list(Pages.requests)
        # Each request as the program describes it, and no address but a web page's ever asked for.
        port, line, headers = next(r for r in seen if r[1].startswith("GET /page "))
        self.assertEqual(line, "GET /page HTTP/1.0")
        self.assertEqual(headers.get("Accept"), "*/*")
        self.assertEqual(headers.get("User-Agent"), AGENT)
        lines = [r[1] for r in seen]
        self.assertFalse([line for line in lines if "win.ini" in line.lower() or "ftp-target" in line], lines)
        self.assertEqual(lines.count("GET /loop HTTP/1.0"), 11)

    def test_servers_that_never_finish_fail_within_the_bound(self):
        http = f"http://127.0.0.1:{HTTP_PORT}"
        results = self.fetch([http + "/silent", http + "/stalled", http + "/trickle", http + "/late"])
        for path in ("/silent", "/stalled", "/trickle"):
            with self.subTest(path=path):
                seconds, body = results[http + path]
                self.assertIsNone(body)
                self.assertLess(seconds, TOTAL_BOUND + 5)
                self.assertGreater(seconds, TOTAL_BOUND - 2)
        # Slower than a connection may take, but within the bound: a page.
        self.assertEqual(results[http + "/late"][1], PAGE)


if __name__ == "__main__":
    unittest.main()
