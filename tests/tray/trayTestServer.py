#!/usr/bin/env python3
"""Loopback stand-in for the helper's status page and the service's news TOC:
prints its port, then serves until stdin closes.
/ and /busy: the status document (running false, true); /tocnews.xml: news
with Last-Modified, 304 when asked since then; /hang: never answers."""
import os, sys, threading, time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from loopbackHttp import QuietHandler, serve  # noqa: E402

LAST_MODIFIED = "Tue, 05 Mar 2024 08:09:10 GMT"
STATUS = '<?xml version="1.0" encoding="iso-8859-1" ?>\r\n<mr-status><ftpstatus running="%s"></ftpstatus></mr-status>'
stop = threading.Event()


class Handler(QuietHandler):
    def do_GET(self):
        if self.path in ("/", "/busy"):
            running = "true" if self.path == "/busy" else "false"
            return self.send(200, (STATUS % running).encode("latin-1"), [("Content-Type", "text/xml")])
        if self.path == "/tocnews.xml":
            if self.headers.get("If-Modified-Since") == LAST_MODIFIED:
                return self.send(304)
            body = b'<toc><packages timestamp="11" added="1" changed="0"/></toc>'
            return self.send(200, body, [("Last-Modified", LAST_MODIFIED)])
        if self.path == "/hang":
            stop.wait(60)
            return
        self.send(404, b"not here")


serve(Handler, on_end=stop.set)
