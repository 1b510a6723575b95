#!/usr/bin/env python3
# Writes the hand-made seeds of the parsers' fuzz targets into their corpus
# folders (the package seeds are copies of the service's test packages).
import os

here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(here, target, "corpus", name), "wb") as f:
        f.write(data)


ntlm1 = "TlRMTVNTUAABAAAAB4IIogAAAAAAAAAAAAAAAAAAAAAKAO5CAAAADw=="
put("request", "get-keepalive",
    "GET /a%20b/c?x=1&y=%41 HTTP/1.1\r\nHost: h\r\nCookie: IDHTTPSESSIONID=abc; other=1\r\n\r\n"
    "HEAD /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET http://host:8/p?q HTTP/1.1\r\n\r\n")
put("request", "post-form",
    "POST /f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2"
    "GET / HTTP/1.1\r\nConnection: close\r\n\r\n")
put("request", "post-chunked",
    "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n"
    "5;ext=1\r\nhello\r\n0\r\nTrailer: x\r\n\r\n")
put("request", "post-to-end", "POST /e HTTP/1.0\r\n\r\nbody until the end")
put("request", "credentials",
    "GET /s HTTP/1.1\r\nAuthorization: Basic YWxpY2U6cHc=\r\n\r\n"
    "GET /s HTTP/1.1\r\nAuthorization: NTLM " + ntlm1 + "\r\n\r\n"
    "GET /s HTTP/1.1\r\nAuthorization: Negotiate !!\r\n\r\n")
put("request", "framing",
    "POST / HTTP/1.1\r\nContent-Length: 5, 5\r\nContent-Length: 5\r\n\r\nhello"
    "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
put("request", "refused",
    "\r\n\r\nGET /%00 HTTP/1.1\r\nX : y\r\n folded\r\nTransfer-Encoding: gzip, chunked\r\n\r\n")

def multipart(piece, parts, tail="--XyZ--\r\n"):
    body = "preamble\r\n"
    for headers, value in parts:
        body += "--XyZ\r\n" + headers + "\r\n\r\n" + value + "\r\n"
    return bytes([piece]) + (body + tail).encode()

put("multipart", "field-and-file", multipart(5, [
    ('Content-Disposition: form-data; name="Folder"', "Inbox"),
    ('Content-Disposition: form-data; name="file"; filename="a b.mp4"\r\nContent-Type: video/mp4',
     "\x00\x01--XyZ-not-a-delimiter\r\n--Xy\r\nmore"),
]))
put("multipart", "one-byte-pieces", multipart(0, [('Content-Disposition: form-data; name="Title"', "t\r\nx")]))
put("multipart", "unterminated", multipart(63, [('Content-Disposition: form-data; name="x"', "v")], tail=""))

put("xml", "entities",
    '<?xml version="1.0"?>\n<!DOCTYPE x>\n<root a="1 &amp; 2" b=\'&#x41;\'><b c="d"/><b>t&lt;&eacute;</b>'
    '<![CDATA[<raw>]]><!-- note --><c xml:space="preserve">  </c></root>')
put("xml", "lenient", "<a><b><c>text</b></a>")
put("xml", "deep", "<a>" * 200 + "x" + "</a>" * 200)

put("settings", "sections",
    "[Server Options]\r\nVersion=3\r\nRequireGroups=a|b||c\r\n; comment\r\n\r\n[Admin]\r\n"
    "Password=JQEncAAAA\r\nName = spaced value \r\n[Empty]\r\n")
put("settings", "odd", "no section=1\n[unterminated\n=novalue\nkey\n[A]\nk=1\nK=2\n")
