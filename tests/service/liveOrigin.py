#!/usr/bin/env python3
"""A live encoder on loopback for the live-slide tests: serves the files of
the folder given as its argument with Last-Modified from their times (304
when If-Modified-Since is not older), "/redirect" as a 302 to "/s1.jpg" (or the
"to" parameter) and "/fail" as a 500. Every request is appended to <folder>.log
as "path<TAB>If-Modified-Since<TAB>Connection". Prints its port, then
serves until stdin closes."""
import email.utils, os, sys, threading
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from loopbackHttp import QuietHandler, serve  # noqa: E402
from urllib.parse import urlsplit, parse_qs

ROOT = sys.argv[1]
LOCK = threading.Lock()


class Handler(QuietHandler):
    def do_GET(self):
        parts = urlsplit(self.path)
        with LOCK, open(ROOT + ".log", "a") as log:
            log.write("%s\t%s\t%s\n" % (parts.path, self.headers.get("If-Modified-Since", ""),
                                        self.headers.get("Connection", "")))
        if parts.path == "/redirect":
            return self.send(302, b"", [("Location", parse_qs(parts.query).get("to", ["/s1.jpg"])[0])])
        if parts.path == "/fail":
            return self.send(500, b"broken")
        name = os.path.join(ROOT, parts.path.lstrip("/"))
        if not os.path.isfile(name):
            return self.send(404, b"missing")
        mtime = int(os.stat(name).st_mtime)
        since = self.headers.get("If-Modified-Since")
        if since:
            when = email.utils.parsedate_to_datetime(since).timestamp()
            if when >= mtime:
                return self.send(304)
        with open(name, "rb") as f:
            body = f.read()
        self.send(200, body, [("Last-Modified", email.utils.formatdate(mtime, usegmt=True))])


serve(Handler)
