#!/usr/bin/env python3
"""Every link a person can follow from the demo's skin page answers 200:
the page's own links, each package's media and preview picture as the page
forms them from /toc4.json, and the video podcast's enclosures.
Usage: demo_links_check.py http://127.0.0.1:PORT PACKAGES"""
import json
import re
import sys
import time
import urllib.parse
import urllib.request


def fetch(url):
    with urllib.request.urlopen(url, timeout=20) as r:
        return r.status, r.read()


def wait_for_library(base, packages):
    """The watcher reads the library while the service already listens."""
    for _ in range(600):
        try:
            _, rss = fetch(base + "/podcast-video.rss")
            if len(re.findall(r'url="', rss.decode())) >= packages:
                return
        except urllib.error.HTTPError as e:
            if e.code != 404:
                raise
        time.sleep(0.1)
    raise SystemExit(f"the podcast never listed {packages} packages")


def main(base, packages):
    wait_for_library(base, packages)
    status, page = fetch(base + "/")
    links = [urllib.parse.urljoin(base + "/", h) for h in re.findall(r'href="([^"]+)"', page.decode())]
    _, tree = fetch(base + "/toc4.json")
    tree = json.loads(tree)
    for folder in tree["folders"]:
        _, items = fetch(base + "/toc4.json?f=" + urllib.parse.quote(folder, safe=""))
        for p in json.loads(items):
            media = tree["httpLink"] + "/".join(urllib.parse.quote(n, safe="") for n in p["filename"].split("\\"))
            links += [base + media, base + media + ".files/preview.jpg"]
    _, rss = fetch(base + "/podcast-video.rss")
    for url in re.findall(r'url="([^"]+)"', rss.decode()):
        # The feed names the machine's own address; the demo listens on base.
        links.append(base + urllib.parse.urlsplit(url).path)
    failed = []
    for url in links:
        try:
            code, _ = fetch(url)
        except urllib.error.HTTPError as e:
            code = e.code
        if code != 200:
            failed.append(f"{code} {url}")
    print(f"{len(links)} links checked")
    if failed:
        print("\n".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1].rstrip("/"), int(sys.argv[2])))
