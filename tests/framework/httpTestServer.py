#!/usr/bin/env python3
"""Loopback HTTP server for the HTTP client tests: prints its port, then
serves until stdin closes. With --tls CERT KEY it serves HTTPS."""
import gzip, json, os, socket, ssl, sys, threading, time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from loopbackHttp import QuietHandler, serve  # noqa: E402
from urllib.parse import urlsplit, parse_qs

LAST_MODIFIED = "Tue, 05 Mar 2024 08:09:10 GMT"


class Handler(QuietHandler):
    def do_POST(self):
        self.do_GET()

    def do_GET(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parts = urlsplit(self.path)
        q = parse_qs(parts.query)
        path = parts.path
        if self.path.startswith("http://"):
            # Asked as a proxy.
            if "proxy407" in self.path and "Proxy-Authorization" not in self.headers:
                return self.send(407, b"login", [("Proxy-Authenticate", 'Basic realm="p"')])
            return self.send(200, ("via proxy " + self.path + " "
                                   + self.headers.get("Proxy-Authorization", "")).encode())
        if path == "/plain":
            return self.send(200, b"hello")
        if path == "/echo":
            info = {"method": self.command, "body": body.decode("latin-1"),
                    "headers": {k: v for k, v in self.headers.items()}, "query": parts.query}
            return self.send(200, json.dumps(info).encode())
        if path == "/gzip":
            return self.send(200, gzip.compress(b"inflated text " * 100), [("Content-Encoding", "gzip")])
        if path == "/gzip-empty":
            return self.send(200, b"", [("Content-Encoding", "gzip")])
        if path == "/gzip-broken":
            return self.send(200, b"\x1f\x8b\x08\x00garbage-not-deflate", [("Content-Encoding", "gzip")])
        if path == "/gzip-bomb":
            return self.send(200, gzip.compress(b"\0" * (4 * 1024 * 1024)), [("Content-Encoding", "gzip")])
        if path == "/lm":
            if self.headers.get("If-Modified-Since") == LAST_MODIFIED:
                return self.send(304)
            return self.send(200, b"fresh", [("Last-Modified", LAST_MODIFIED)])
        if path == "/date":
            return self.send(200, b"dated")
        if path.startswith("/status/"):
            return self.send(int(path[8:]), b"status page")
        if path == "/redirect":
            n = int(q.get("n", ["0"])[0])
            if n <= 0:
                return self.send(200, b"arrived")
            return self.send(302, b"", [("Location", "/redirect?n=%d" % (n - 1))])
        if path == "/to-file":
            return self.send(302, b"", [("Location", "file:///etc/hostname")])
        if path == "/basic":
            if self.headers.get("Authorization") == "Basic dXNlcjpwdw==":
                return self.send(200, b"welcome")
            return self.send(401, b"no", [("WWW-Authenticate", 'Basic realm="r"')])
        if path == "/slow":
            # Headers, then one byte per 100 ms.
            n = int(q.get("n", ["300"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            try:
                for _ in range(n):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass
            return
        if path == "/bytes":
            n = int(q.get("n", ["0"])[0])
            return self.send(200, b"y" * n)
        if path == "/silent":
            time.sleep(float(q.get("s", ["30"])[0]))
            return self.send(200, b"late")
        return self.send(404, b"unknown")


def main():
    wrap = None
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[2], sys.argv[3])
        wrap = lambda sock: ctx.wrap_socket(sock, server_side=True)
    serve(Handler, wrap)


main()
