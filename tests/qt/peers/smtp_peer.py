"""A mail server for the network tests (aiosmtpd on 127.0.0.1).

Prints "PORT <n>" once it listens and runs until its standard input closes. Into --dir it
writes events.txt (one line per connection, login, NOOP and QUIT, as they happen) and, for each
message, mail-<n>.eml with the bytes received and mail-<n>.json with what Python's email
package reads from them.

With --tls-cert the server offers STARTTLS with that certificate (made with openssl, self-signed
for 127.0.0.1, with its key beside it, when the file is not there yet) and offers AUTH only after
the connection turned to TLS; events.txt then notes "tls" or "clear" after each EHLO and login.
Without it the server offers no STARTTLS, and AUTH in clear text.

With --stall-data the server answers DATA with 354, notes "DATA stalled" and then reads nothing
more from the connection: once the socket's buffers are full, the client cannot send.
"""
import asyncio
import argparse
import json
import os
import socket
import ssl
import subprocess
import tempfile
import sys
import logging
import threading
from email import message_from_bytes
from email.header import decode_header
from email.utils import parsedate_to_datetime

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult


def header_bytes(value):
    """The bytes a header stands for, with its =?charset?B?...?= words decoded."""
    if value is None:
        return None
    return b"".join(p if isinstance(p, bytes) else p.encode("latin-1") for p, _ in decode_header(str(value)))


def summary(raw, envelope, mechanism):
    message = message_from_bytes(raw)
    try:
        date_epoch = parsedate_to_datetime(message["Date"]).timestamp()
    except (TypeError, ValueError):
        date_epoch = None
    parts = []
    for part in message.walk():
        if part.is_multipart():
            continue
        filename = part.get_param("filename", header="content-disposition")
        parts.append({
            "type": part.get_content_type(),
            "charset": part.get_param("charset"),
            "encoding": part.get("Content-Transfer-Encoding"),
            "disposition": part.get_content_disposition(),
            "filename_hex": None if filename is None else header_bytes(filename).hex(),
            "payload_hex": part.get_payload(decode=True).hex(),
        })
    return {
        "mail_from": envelope.mail_from,
        "rcpt_tos": envelope.rcpt_tos,
        "mechanism": mechanism,
        "from": message["From"],
        "to": message["To"],
        "cc": message["Cc"],
        "date": message["Date"],
        "date_epoch": date_epoch,
        "mime_version": message["MIME-Version"],
        "subject_raw": message["Subject"],
        "subject_hex": header_bytes(message["Subject"]).hex() if message["Subject"] else None,
        "content_type": message.get_content_type(),
        "parts": parts,
    }


class Recorder:
    def __init__(self, folder, refused_recipients, tls):
        self.folder = folder
        self.tls = tls
        self.refused = set(refused_recipients)
        self.count = 0
        self.lock = threading.Lock()

    def security(self, session):
        if not self.tls:
            return ""
        return " tls" if session.ssl is not None else " clear"

    def event(self, text):
        with self.lock, open(os.path.join(self.folder, "events.txt"), "a", encoding="utf-8") as log:
            log.write(text + "\n")

    def write_atomically(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path + ".part", "wb") as out:
            out.write(data)
        os.replace(path + ".part", path)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        self.event("EHLO " + hostname + self.security(session))
        return responses

    async def handle_NOOP(self, server, session, envelope, arg):
        self.event("NOOP")
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        self.event("QUIT")
        return "221 Bye"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            number = self.count
        raw = envelope.original_content
        mechanism = getattr(session, "quarvel_mechanism", None)
        self.write_atomically(f"mail-{number}.eml", raw)
        self.write_atomically(f"mail-{number}.json",
                              json.dumps(summary(raw, envelope, mechanism)).encode("utf-8"))
        self.event(f"MAIL {number}")
        return "250 Message accepted"


class StallingSMTP(SMTP):
    async def smtp_DATA(self, arg):
        if await self.check_helo_needed() or await self.check_auth_needed("DATA"):
            return
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        self.event_handler.event("DATA stalled")
        await asyncio.sleep(3600)


class StallingController(Controller):
    def factory(self):
        return StallingSMTP(self.handler, **self.SMTP_kwargs)


def certificate(path):
    """The certificate and key files for 127.0.0.1 at path, made when missing."""
    key = path + ".key"
    if not (os.path.exists(path) and os.path.exists(key)):
        folder = os.path.dirname(os.path.abspath(path))
        os.makedirs(folder, exist_ok=True)
        with tempfile.TemporaryDirectory(dir=folder) as work:
            new_cert, new_key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", new_key, "-out", new_cert],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.replace(new_key, key)
            os.replace(new_cert, path)
    return path, key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--login", default="user")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--exclude-mechanism", action="append", default=[])
    parser.add_argument("--refuse-recipient", action="append", default=[])
    parser.add_argument("--idle-timeout", type=float, default=300)
    parser.add_argument("--tls-cert")
    parser.add_argument("--stall-data", action="store_true")
    parser.add_argument("--port", type=int, default=0, help="a fixed port on 127.0.0.1 (default: any free one)")
    options = parser.parse_args()
    # aiosmtpd logs a warning about its own use of a deprecated attribute at each login.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    # A client that refuses the certificate is an outcome the tests expect, not an error.
    logging.getLogger("mail.log").addFilter(
        lambda record: not (record.exc_info and "TLSSetupException" in repr(record.exc_info[1])))
    recorder = Recorder(options.dir, options.refuse_recipient, bool(options.tls_cert))

    def authenticator(server, session, envelope, mechanism, auth_data):
        accepted = (auth_data.login == options.login.encode("utf-8")
                    and auth_data.password == options.password.encode("utf-8"))
        recorder.event(f"AUTH {mechanism} {'accepted' if accepted else 'refused'}" + recorder.security(session))
        if not accepted:
            # handled=False lets the server answer 535; anything else leaves the client waiting.
            return AuthResult(success=False, handled=False)
        session.quarvel_mechanism = mechanism
        return AuthResult(success=True)

    tls = {}
    if options.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*certificate(options.tls_cert))
        tls = {"tls_context": context, "auth_require_tls": True}
    else:
        tls = {"auth_require_tls": False}

    # A free port: the controller needs a number before it starts.
    for _ in range(1 if options.port else 20):
        port = options.port
        if not port:
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                port = probe.getsockname()[1]
        controller = (StallingController if options.stall_data else Controller)(recorder, hostname="127.0.0.1", port=port, authenticator=authenticator,
                                auth_exclude_mechanism=options.exclude_mechanism,
                                timeout=options.idle_timeout, **tls)
        try:
            controller.start()
            break
        except OSError:
            continue
    else:
        sys.exit("no free port")

    # Never outlive a test run that forgot to stop the server.
    threading.Timer(600, lambda: os._exit(1)).start()
    print(f"PORT {port}", flush=True)
    sys.stdin.buffer.read()
    controller.stop()
    os._exit(0)


if __name__ == "__main__":
    main()
