"""A stand-in for a real browser such as Firefox, for tests of the order in which pages arrive.

    standin_browser.py FOLDER [ADDRESS]

The first start becomes the main instance: it opens its address, and only after 300 ms (while it
"starts up") listens for later starts. A later start hands its address over to the main instance
and ends; when nobody listens yet it fails ("already running"), and its page is lost. Every
page opened and every page lost is logged in FOLDER/pages.log, in the order it happened."""
import fcntl
import json
import os
import socket
import sys
import time

folder = sys.argv[1]
address = sys.argv[2] if len(sys.argv) > 2 else ""
socket_path = os.path.join(folder, "browser.socket")


def log(event, page):
    with open(os.path.join(folder, "pages.log"), "a") as f:
        f.write(json.dumps([event, page]) + "\n")


# A running browser takes the address.
client = socket.socket(socket.AF_UNIX)
try:
    client.connect(socket_path)
    client.sendall(address.encode())
    client.shutdown(socket.SHUT_WR)
    client.recv(1)
    sys.exit(0)
except OSError:
    client.close()

lock = open(os.path.join(folder, "browser.lock"), "w")
try:
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
except OSError:
    log("lost", address)  # the main instance is starting and does not listen yet
    sys.exit(1)

with open(os.path.join(folder, "browser.pid"), "w") as f:
    f.write(str(os.getpid()))
log("opened", address)
time.sleep(0.3)
if os.path.exists(socket_path):
    os.remove(socket_path)
server = socket.socket(socket.AF_UNIX)
server.bind(socket_path)
server.listen(16)
while True:
    connection, _ = server.accept()
    data = b""
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    log("opened", data.decode())
    connection.sendall(b"k")
    connection.close()
