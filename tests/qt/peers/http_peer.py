"""A web server for the network tests (http.server on 127.0.0.1).

Prints "PORT <n>" once it listens and runs until its standard input closes. GET /data answers
the bytes of the --body file, GET /echo/<word> answers the word, GET /size/<n> answers n bytes
with their length announced, GET /stream/<n> answers n bytes without announcing it (the end of
the connection ends the body), GET /redirect?<address> sends the client on to the address,
GET /trickle sends one byte every 200 ms for a minute, anything else 404. Each request line and its headers are appended to the --log file as one
JSON line.
"""
import argparse
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--body", required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    with open(options.body, "rb") as source:
        body = source.read()
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            with lock, open(options.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"request": self.requestline, "headers": list(self.headers.items())}) + "\n")
            length_known = True
            if self.path == "/data":
                answer = body
            elif self.path.startswith("/echo/"):
                answer = self.path[len("/echo/"):].encode("ascii")
            elif self.path.startswith("/size/") or self.path.startswith("/stream/"):
                length_known = self.path.startswith("/size/")
                answer = b"x" * int(self.path.rsplit("/", 1)[1])
            elif self.path == "/trickle":
                self.send_response(200)
                self.send_header("Content-Length", "300")
                self.end_headers()
                try:
                    for _ in range(300):
                        self.wfile.write(b"x")
                        self.wfile.flush()
                        time.sleep(0.2)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the client gave up
                return
            elif self.path.startswith("/redirect?"):
                self.send_response(302)
                self.send_header("Location", self.path[len("/redirect?"):])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            else:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if length_known:
                self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            try:
                self.wfile.write(answer)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client stopped reading

        def log_message(self, format, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    threading.Timer(600, lambda: os._exit(1)).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    sys.stdin.buffer.read()
    server.shutdown()
    os._exit(0)


if __name__ == "__main__":
    main()
