#!/usr/bin/env bash
# Fills a demo content root once: a few packages whose media ffmpeg makes from
# its test sources, each with a thumbnail, and a skin page that lists the
# library from the service's TOCs. Usage: scripts/demo-library.sh <root>
set -euo pipefail
root=${1:?usage: demo-library.sh <content root>}
content="$root/content"
skin="$root/_skins/default2013"
mkdir -p "$content" "$skin"
if [ -n "$(ls -A "$content" 2>/dev/null)" ]; then
    exit 0  # never touch a library that holds something
fi
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed for the demo media (apt-get install ffmpeg)"; exit 1; }

package() {  # folder, name, pid, title, video source, audio frequency
    local dir="$content/$1" media="$content/$1/$2.mp4"
    mkdir -p "$dir" "$media.files"
    ffmpeg -loglevel error -y -f lavfi -i "$5=size=640x360:rate=25" -f lavfi -i "sine=frequency=$6" \
        -t 6 -pix_fmt yuv420p -c:v libx264 -preset veryfast -c:a aac -shortest "$media"
    ffmpeg -loglevel error -y -f lavfi -i "$5=size=640x360" -frames:v 1 "$media.files/preview.jpg"
    cat >"$media.xml" <<XML
<?xml version="1.0" encoding="UTF-8" ?>
<video pid="$3" length="6" contenttype="mp4">
  <creationdate timestamp="$(( $(date +%s) * 1000 ))" />
  <title>$4</title><comment>Made from ffmpeg's $5 source</comment>
  <author>Demo</author>
  <categories><c name="jq:podcast">mp4</c></categories>
</video>
XML
}

package Inbox "Welcome" 101 "Welcome to Mosaro" testsrc 440
package Inbox "Colour bars" 102 "Colour bars" smptebars 660
package "Talks/2026" "Quarterly update" 103 "Quarterly update" testsrc2 550
package "Talks/2026" "Mandelbrot" 104 "A walk through Mandelbrot" mandelbrot 330

cat >"$skin/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Mosaro demo library</title>
<style>body{font-family:sans-serif;margin:2em}li{margin:.3em 0}img{height:45px;vertical-align:middle;margin-right:.5em}</style>
</head><body>
<h1>Mosaro demo library</h1>
<p>TOCs: <a href="/toc2.xml">toc2.xml</a> · <a href="/toc3.xml">toc3.xml</a> · <a href="/toc4.json">toc4.json</a>
 · <a href="/podcast-video.rss">video podcast</a> · <a href="/content/">content folder</a></p>
<ul id="folders"><li>Loading…</li></ul>
<script>
fetch('/toc4.json').then(r => r.json()).then(async tree => {
  const list = document.getElementById('folders');
  list.innerHTML = '';
  for (const [path, info] of Object.entries(tree.folders)) {
    const li = document.createElement('li');
    li.textContent = path;
    const items = await (await fetch('/toc4.json?f=' + encodeURIComponent(path))).json();
    const ul = document.createElement('ul');
    for (const p of items) {
      const entry = document.createElement('li');
      entry.textContent = p.title || p.pid;
      ul.appendChild(entry);
    }
    li.appendChild(ul);
    list.appendChild(li);
  }
}).catch(e => { document.getElementById('folders').textContent = 'Cannot read /toc4.json: ' + e; });
</script>
</body></html>
HTML
echo "Demo library made in $content"
