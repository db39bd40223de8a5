#!/usr/bin/env python3
# Serves one directory on 127.0.0.1 twice: over https with the given certificate and over plain
# http, each on a port of its own. "/redirect/<scheme>/<path>" answers 302 to <path> on the
# server of that scheme. Every request is logged as "<scheme> <path>" before it is answered, so
# a test that sees its answer can trust the log. Prints "ports <https> <http>" once both listen.
# "/unsized/<path>" sends <path> without a Content-Length (the end of the connection ends it);
# "/oversize/<path>" announces a terabyte and sends <path>.
import functools
import http.server
import os
import ssl
import sys
import threading

root, cert, key, log_path = sys.argv[1:5]
log_lock = threading.Lock()
ports = {}


class Handler(http.server.SimpleHTTPRequestHandler):
    scheme = ""

    def do_GET(self):
        with log_lock, open(log_path, "a", encoding="utf-8") as log:
            log.write(f"{self.scheme} {self.path}\n")
        if self.path.startswith("/redirect/"):
            scheme, _, rest = self.path[len("/redirect/"):].partition("/")
            self.send_response(302)
            self.send_header("Location", f"{scheme}://127.0.0.1:{ports[scheme]}/{rest}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        for prefix, announced in (("/unsized/", None), ("/oversize/", 1 << 40)):
            if self.path.startswith(prefix):
                self.send_file(self.path[len(prefix):], announced)
                return
        super().do_GET()

    def send_file(self, name, announced):
        try:
            with open(os.path.join(root, name), "rb") as f:
                body = f.read()
        except OSError:
            self.send_error(404)
            return
        self.send_response(200)
        if announced is not None:
            self.send_header("Content-Length", str(announced))
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass  # the client gave up, as it should when the announcement is too large
        self.close_connection = True

    def log_message(self, format, *args):
        pass


def server(scheme):
    handler = type(f"{scheme}Handler", (Handler,), {"scheme": scheme})
    s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(handler, directory=root))
    if scheme == "https":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        s.socket = context.wrap_socket(s.socket, server_side=True)
    ports[scheme] = s.server_address[1]
    return s


https_server, http_server = server("https"), server("http")
print(f"ports {ports['https']} {ports['http']}", flush=True)
threading.Thread(target=http_server.serve_forever, daemon=True).start()
https_server.serve_forever()
