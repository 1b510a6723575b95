#!/usr/bin/env bash
# The ffmpeg-made seeds of the corpus; the other corpus files are inputs the
# fuzzer found (merged with -merge=1).
set -euo pipefail
cd "$(dirname "$0")/corpus"
ff="ffmpeg -hide_banner -loglevel error -y -fflags +bitexact"
$ff -f lavfi -i sine=duration=0.1 -c:a wmav2 -b:a 32k -f asf seed-audio.wma
$ff -f lavfi -i testsrc=duration=0.2:size=32x32:rate=10 -c:v mjpeg -packet_size 300 -f asf seed-mjpeg.asf
$ff -f lavfi -i testsrc=duration=0.2:size=32x32:rate=10 -f lavfi -i sine=duration=0.2 \
    -c:v wmv2 -c:a wmav2 -metadata title=T -f asf seed-av.wmv
