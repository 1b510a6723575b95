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
    # The video podcast's enclosure of this package.
    mkdir -p "$media.files/Downloads"
    ln "$media" "$media.files/Downloads/podcast.mp4" 2>/dev/null || cp "$media" "$media.files/Downloads/podcast.mp4"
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
<style>
body{font-family:sans-serif;margin:2em;max-width:60em}
h2{font-size:1.1em;margin:1.2em 0 .4em}
ul{list-style:none;padding:0}
li{margin:.4em 0}
a.pkg{display:flex;align-items:center;text-decoration:none;color:#124}
a.pkg img{width:96px;height:54px;object-fit:cover;margin-right:.8em;border:1px solid #ccc}
a.pkg small{color:#666;display:block}
</style>
</head><body>
<h1>Mosaro demo library</h1>
<p>Click a title to play it. The library as the service publishes it:
<a href="/toc2.xml">toc2.xml</a> · <a href="/toc3.xml">toc3.xml</a> · <a href="/toc4.json">toc4.json</a>
 · <a href="/podcast-video.rss">video podcast</a> · <a href="/_1.2/status.html">status page</a></p>
<div id="folders">Loading…</div>
<script>
// A package's file is its key below the content folder, with "\" between names.
const link = (base, key) => base + key.split('\\').map(encodeURIComponent).join('/');
fetch('/toc4.json').then(r => r.json()).then(async tree => {
  const box = document.getElementById('folders');
  box.textContent = '';
  for (const path of Object.keys(tree.folders)) {
    const items = await (await fetch('/toc4.json?f=' + encodeURIComponent(path))).json();
    if (!items.length) continue;
    const h = document.createElement('h2');
    h.textContent = path;
    const ul = document.createElement('ul');
    for (const p of items) {
      const media = link(tree.httpLink, p.filename);
      const a = document.createElement('a');
      a.className = 'pkg';
      a.href = media;
      const img = document.createElement('img');
      img.src = media + '.files/preview.jpg';
      img.alt = '';
      const text = document.createElement('span');
      text.textContent = p.title || p.pid;
      const note = document.createElement('small');
      note.textContent = p.comment + ' · ' + p.length + ' s';
      text.appendChild(note);
      a.append(img, text);
      const li = document.createElement('li');
      li.appendChild(a);
      ul.appendChild(li);
    }
    box.append(h, ul);
  }
}).catch(e => { document.getElementById('folders').textContent = 'Cannot read /toc4.json: ' + e; });
</script>
</body></html>
HTML
echo "Demo library made in $content"
