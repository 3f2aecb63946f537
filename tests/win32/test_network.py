"""The Win32 host's network operations under Wine against real servers on loopback: pages
fetched with WinHTTP from a web server these tests run (plain and TLS, redirects, failures and
servers that never finish), and mail sent to aiosmtpd (tests/qt/peers/smtp_peer.py) with
STARTTLS, compared with what the portable mail writer makes of the same content.

The host is driven through net_tool.exe (QUARVEL_NET_TOOL) in the Wine prefix of WINEPREFIX; the
TLS certificates the tests make are trusted in that prefix."""
import hashlib
import json
import os
import re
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
SMTP_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qt", "peers", "smtp_peer.py")
HTTP_PORT, HTTPS_PORT = 19500, 19501
SMTP_PORT, SILENT_PORT, CLOSED_PORT, DEAF_PORT = 19510, 19511, 19512, 19513
AGENT = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"
MB = 1024 * 1024
# Bytes a text conversion would spoil: a zero, 0xFF, GBK, a lone CR.
PAGE = b"<p>\xc8\xc8\xc3\xc5 page</p>\x00\xff\r tail"
# Whether the build may log in and mail to a server without TLS.
ALLOW_PLAIN = os.environ.get("QUARVEL_SMTP_ALLOW_PLAIN") == "1"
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


FOLDER = None
CERTS = {}  # DNS name: certificate file, trusted in the prefix


def setUpModule():
    global FOLDER
    if not (NET_TOOL and os.path.exists(NET_TOOL) and WINEPREFIX):
        return
    FOLDER = tempfile.mkdtemp(prefix="quarvel-net-")
    for name in ("localhost", "other.example"):
        CERTS[name] = make_certificate(FOLDER, name, name)
        status, out = run_tool("trust", windows_path(CERTS[name]))
        assert status == 0, out


def tearDownModule():
    if FOLDER:
        shutil.rmtree(FOLDER, ignore_errors=True)


needs_wine = unittest.skipUnless(NET_TOOL and os.path.exists(NET_TOOL) and WINEPREFIX,
                                 "QUARVEL_NET_TOOL and WINEPREFIX not set")


@needs_wine
class FetchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = FOLDER
        cert = CERTS["localhost"]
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


def hexed(text):
    return text.hex() if isinstance(text, bytes) else text.encode("gbk").hex()


class SmtpPeer:
    """smtp_peer.py on a fixed port, with its folder of events and received mails."""

    def __init__(self, folder, port, *options):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.process = subprocess.Popen([sys.executable, SMTP_PEER, "--dir", folder, "--port", str(port), *options],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode()
        assert line.startswith("PORT "), line

    def stop(self):
        if not self.process.stdin.closed:
            self.process.stdin.close()
            self.process.wait(timeout=30)
            self.process.stdout.close()

    def events(self):
        path = os.path.join(self.folder, "events.txt")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()

    def mails(self):
        return sorted(name for name in os.listdir(self.folder) if name.endswith(".eml"))


@needs_wine
class MailTest(unittest.TestCase):
    LOGIN, PASSWORD = "quarvel-test", "pass word!"
    FROM, TO = "quarvel-test@localhost", "feedback@localhost"
    SUBJECT = "用户反馈：Quarvel 测试".encode("gbk")
    # Lines a careless client would end the DATA with or change: ".", "..", a dot first.
    BODY = "第一行\r\n.\r\n..两点\r\n.开头\r\n最后".encode("gbk")

    def peer(self, port=SMTP_PORT, *options, cert="localhost"):
        folder = tempfile.mkdtemp(dir=FOLDER)
        if cert:
            options = ("--tls-cert", CERTS[cert], *options)
        peer = SmtpPeer(folder, port, "--login", self.LOGIN, "--password", self.PASSWORD, *options)
        self.addCleanup(peer.stop)
        return peer

    def mail(self, server="localhost", port=SMTP_PORT, password=None, timeout_ms=30000, attachments=()):
        """The tool's lines for one SmtpConnect, SmtpAddAttachment for each path, SmtpSend."""
        status, out = run_tool("mail", server, str(port), self.LOGIN, password or self.PASSWORD, str(timeout_ms),
                               self.TO, self.FROM, hexed(self.SUBJECT), hexed(self.BODY),
                               *[("!" + hexed(windows_path(p[1:]).encode("gbk")) if p.startswith("!")
                                  else hexed(windows_path(p).encode("gbk"))) for p in attachments])
        self.assertEqual(status, 0, out)
        return [line for line in out.splitlines() if line.split(" ")[0] in ("connect", "attach", "send")]

    def attachment(self, name, data):
        path = os.path.join(tempfile.mkdtemp(dir=FOLDER), name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_a_mail_over_starttls_arrives_whole_and_as_the_mail_writer_writes_it(self):
        peer = self.peer()
        data = b"\x00\xff\r\n.\r\n..\r\n" + os.urandom(300 * 1024) + b"\r\n.\r\nend"
        files = [self.attachment("附件 一.bin", data), self.attachment("b.txt", b".")]
        lines = self.mail(attachments=files)
        self.assertEqual([line.split(" ")[:2] for line in lines],
                         [["connect", "ok"], ["attach", "ok"], ["attach", "ok"], ["send", "ok"]], lines)
        self.assertIn("AUTH LOGIN accepted tls", peer.events())
        self.assertEqual(peer.events()[-1], "QUIT")
        self.assertEqual(peer.mails(), ["mail-1.eml"])
        with open(os.path.join(peer.folder, "mail-1.json"), encoding="utf-8") as f:
            mail = json.load(f)
        self.assertEqual((mail["mail_from"], mail["rcpt_tos"], mail["to"]), (self.FROM, [self.TO], self.TO))
        self.assertIn(self.FROM, mail["from"])
        self.assertEqual(bytes.fromhex(mail["subject_hex"]), self.SUBJECT)
        self.assertLess(abs(mail["date_epoch"] - time.time()), 120)
        text, first, second = mail["parts"]
        self.assertEqual((text["type"], text["charset"]), ("text/plain", "gb2312"))
        self.assertEqual(bytes.fromhex(text["payload_hex"]), self.BODY)
        self.assertEqual(bytes.fromhex(first["payload_hex"]), data)
        self.assertEqual(bytes.fromhex(first["filename_hex"]), "附件 一.bin".encode("gbk"))
        self.assertEqual((second["type"], bytes.fromhex(second["payload_hex"])), ("application/octet-stream", b"."))

        # The bytes are the portable writer's, but for the date and the boundary.
        with open(os.path.join(peer.folder, "mail-1.eml"), "rb") as f:
            received = f.read()
        boundary = re.search(rb'boundary="?([^";\r\n]+)', received).group(1)
        date = re.search(rb"^Date: ([^\r\n]*)", received, re.M).group(1)
        written = os.path.join(FOLDER, "written.eml")
        status, out = run_tool("compose", windows_path(written), hexed(date), boundary.decode(), self.FROM, self.TO,
                               hexed(self.SUBJECT), hexed(self.BODY),
                               *[hexed(windows_path(p).encode("gbk")) for p in files])
        self.assertEqual(status, 0, out)
        with open(written, "rb") as f:
            self.assertEqual(received, f.read())

    def test_logins_that_must_fail_and_one_that_falls_back_to_plain(self):
        cases = [  # what, peer options, server, password, connects, the events' AUTH lines
            ("wrong password", (), "localhost", "wrong", False, ["AUTH LOGIN refused tls"]),
            ("certificate for another name", ("cert:other.example",), "localhost", None, False, []),
            ("certificate for a name, reached by address", (), "127.0.0.1", None, False, []),
            ("no STARTTLS", ("cert:",), "localhost", None, ALLOW_PLAIN,
             ["AUTH LOGIN accepted"] if ALLOW_PLAIN else []),
            ("no LOGIN offered", ("--exclude-mechanism", "LOGIN"), "localhost", None, True,
             ["AUTH PLAIN accepted tls"]),
        ]
        for what, options, server, password, connects, auth in cases:
            with self.subTest(what):
                cert = "localhost"
                if options and options[0].startswith("cert:"):
                    cert, options = options[0][5:], options[1:]
                peer = self.peer(SMTP_PORT, *options, cert=cert)
                try:
                    lines = self.mail(server=server, password=password)
                    self.assertEqual(lines[0].split(" ")[1], "ok" if connects else "failed", lines)
                    self.assertEqual([e for e in peer.events() if e.startswith("AUTH")], auth)
                    if connects:
                        self.assertEqual(lines[-1].split(" ")[:2], ["send", "ok"], lines)
                        self.assertEqual(peer.mails(), ["mail-1.eml"])
                    else:
                        self.assertEqual(peer.mails(), [])
                        self.assertTrue(any(e.startswith("EHLO") for e in peer.events()), peer.events())
                finally:
                    peer.stop()  # the next case's server takes the port

    def test_servers_that_cannot_be_reached_or_never_greet_fail_within_the_time_out(self):
        silent = socket.socket()
        silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        silent.bind(("127.0.0.1", SILENT_PORT))
        silent.listen()
        self.addCleanup(silent.close)
        for port, least in ((SILENT_PORT, 2.9), (CLOSED_PORT, 0)):
            with self.subTest(port=port):
                lines = self.mail(port=port, timeout_ms=3000)
                self.assertEqual(lines[0].split(" ")[:2], ["connect", "failed"], lines)
                seconds = int(lines[0].split(" ")[2]) / 1000
                self.assertLess(seconds, 3 + 2)
                self.assertGreaterEqual(seconds, least)

    def scripted_server(self, answers, tls=False):
        """A server on DEAF_PORT for one connection: it greets, answers each command by the
        answers for its first word (250 OK for others) and stops at a command answered with a
        pair (answer, "listen" or "deaf"): then it takes what comes next once, or nothing at all.
        Returns the list of what it took then. With tls, STARTTLS turns the connection to TLS
        with the certificate for localhost."""
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", DEAF_PORT))
        listener.listen()
        self.addCleanup(listener.close)
        after, held = [], []
        self.addCleanup(lambda: [c.close() for c in held])

        def serve():
            connection, _ = listener.accept()
            held.append(connection)
            connection.sendall(b"220 scripted ready\r\n")
            lines = connection.makefile("rb")
            for _ in range(100):
                line = lines.readline()
                if not line:
                    return
                word = line.split(b" ")[0].strip().upper()
                if tls and word == b"STARTTLS":
                    connection.sendall(b"220 go ahead\r\n")
                    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                    context.load_cert_chain(CERTS["localhost"], CERTS["localhost"] + ".key")
                    connection = context.wrap_socket(connection, server_side=True)
                    held.append(connection)
                    lines = connection.makefile("rb")
                    continue
                answer = answers.get(word, b"250 OK\r\n")
                connection.sendall(answer[0] if isinstance(answer, tuple) else answer)
                if isinstance(answer, tuple):
                    connection.settimeout(10)
                    try:
                        after.append(connection.recv(65536) if answer[1] == "listen" else b"")
                    except OSError:
                        after.append(b"")
                    return

        threading.Thread(target=serve, daemon=True).start()
        return after

    def test_a_server_that_stops_reading_during_the_data_fails_the_send_within_the_time_out(self):
        self.scripted_server({b"EHLO": b"250-deaf\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n", b"AUTH": b"235 in\r\n",
                              b"DATA": (b"354 go on\r\n", "deaf")}, tls=True)
        big = self.attachment("big.bin", os.urandom(32 * 1024 * 1024))
        lines = self.mail(port=DEAF_PORT, timeout_ms=3000, attachments=[big])
        self.assertEqual([line.split(" ")[:2] for line in lines],
                         [["connect", "ok"], ["attach", "ok"], ["send", "failed"]], lines)
        seconds = int(lines[2].split(" ")[2]) / 1000
        self.assertLess(seconds, 3 + 5)
        self.assertGreaterEqual(seconds, 2.9, lines)  # the time-out, not some earlier refusal

    def test_an_answer_slipped_in_before_the_tls_handshake_ends_the_connection(self):
        after = self.scripted_server({b"EHLO": b"250-x\r\n250 STARTTLS\r\n",
                                      b"STARTTLS": (b"220 go ahead\r\n250-x\r\n250 AUTH PLAIN\r\n", "listen")})
        lines = self.mail(server="127.0.0.1", port=DEAF_PORT, timeout_ms=5000)
        self.assertEqual(lines[0].split(" ")[:2], ["connect", "failed"], lines)
        self.assertEqual(after, [b""])  # no handshake, no login: the connection just ended

    def test_attachments_that_cannot_be_read(self):
        peer = self.peer()
        folder = tempfile.mkdtemp(dir=FOLDER)
        lines = self.mail(attachments=[os.path.join(folder, "missing.bin"), folder])
        self.assertEqual([line.split(" ")[:2] for line in lines],
                         [["connect", "ok"], ["attach", "failed"], ["attach", "failed"], ["send", "ok"]], lines)
        # A file gone between adding it and sending: no mail at all, not one without it.
        gone = self.attachment("gone.bin", b"x" * 1000)
        lines = self.mail(attachments=["!" + gone])
        self.assertEqual([line.split(" ")[:2] for line in lines],
                         [["connect", "ok"], ["attach", "ok"], ["send", "failed"]], lines)
        self.assertEqual(peer.mails(), ["mail-1.eml"])


if __name__ == "__main__":
    unittest.main()
