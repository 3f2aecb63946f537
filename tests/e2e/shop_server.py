"""A stand-in for the affiliate network's script host on loopback: it serves the loader script
that the shop box's page loads, and notes every request, so that a test sees what the script
did inside the real program."""
import http.server
import threading
import urllib.parse

# Draws a search box over the whole visible part of the page, with a link that opens a new
# window, and reports back what the page may and may not do.
LOADER_SCRIPT = r"""
(function () {
  var server = '%(origin)s';
  function report(name, value) { new Image().src = server + '/report?' + name + '=' + encodeURIComponent(value); }
  report('pid', alimama_pid + ',' + alimama_tks.w_i + ',' + alimama_tks.hc_c);
  // As the network's own script does, the box is written into the page while it loads.
  document.write('<div id="box" style="position:absolute;left:0;top:0;width:400px;height:120px;background:#3366ff">' +
    '<a href="%(link)s" target="_blank" style="position:absolute;left:60px;top:20px;width:120px;height:30px;' +
    'background:#ffcc00;display:block">SEARCH</a>' +
    '<a href="file:///etc/hostname" target="_blank" style="position:absolute;left:190px;top:20px;width:40px;' +
    'height:30px;background:#00cc66;display:block"></a></div>');
  report('drawn', 1);

  // What the page may not do: read a local file, load one from outside its folder.
  fetch('file:///etc/hostname').then(function () { report('fetch', 'read'); },
                                     function () { report('fetch', 'refused'); });
  function readFile(name, url) {
    var request = new XMLHttpRequest();
    request.onload = function () { report(name, 'read:' + request.responseText.length); };
    request.onerror = function () { report(name, 'refused'); };
    try { request.open('GET', url); request.send(); } catch (e) { report(name, 'refused'); }
  }
  readFile('read_outside', 'file:///etc/hostname');
  readFile('read_own', 'config.ini');
  var outside = new Image();
  outside.onload = function () { report('outside', 'loaded'); };
  outside.onerror = function () { report('outside', 'refused'); };
  outside.src = 'file://%(outside)s';
  // Nor a file of its own folder, where the user's settings are.
  var own = new Image();
  own.onload = function () { report('own', 'loaded'); };
  own.onerror = function () { report('own', 'refused'); };
  own.src = 'own.png';
  // A link in its folder that leads outside it.
  var linked = new Image();
  linked.onload = function () { report('linked', 'loaded'); };
  linked.onerror = function () { report('linked', 'refused'); };
  linked.src = 'linked.png';
  // Nor may it send the view to another local file: if it could, this page would be gone.
  setTimeout(function () { location.href = 'file:///etc/hostname'; }, 300);
  setTimeout(function () { report('stayed', 1); }, 1500);
})();
"""


class ShopServer:
    def __init__(self, script_url, link, outside_image, script=None):
        parts = urllib.parse.urlsplit(script_url)
        self.path = parts.path
        self.requests = []
        self.lock = threading.Lock()
        origin = f"{parts.scheme}://{parts.netloc}"
        self.script = script if script is not None else LOADER_SCRIPT % {
            "origin": origin, "link": link, "outside": outside_image}
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with server.lock:
                    server.requests.append(self.path)
                if urllib.parse.urlsplit(self.path).path == "/auth":
                    # A login that the page's frames ask for.
                    body = b""
                    self.send_response(401)
                    self.send_header("WWW-Authenticate", 'Basic realm="QQ login"')
                elif urllib.parse.urlsplit(self.path).path == server.path:
                    body = server.script.encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/javascript")
                else:
                    body = b""
                    self.send_response(204)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer((parts.hostname, parts.port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def reports(self):
        """The values the script reported, by name."""
        found = {}
        with self.lock:
            for path in self.requests:
                parts = urllib.parse.urlsplit(path)
                if parts.path == "/report":
                    for name, value in urllib.parse.parse_qsl(parts.query):
                        found[name] = value
        return found

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
