#!/usr/bin/env bash
# Renders the demo's playback off screen, frame by frame, into a video at a
# chosen frame rate, then makes a small animated GIF of it. Each frame is
# exactly the frame the demo draws at that point, however slow this machine
# is. Run by scripts/demo.sh --render inside wine/session.sh (which
# gives it a private Xvfb for Wine's OpenGL and one wineserver, and stops
# both at the end).
#
# usage: render_playback.sh RENDERER_EXE FRAMES FPS OUTPUT
#   writes OUTPUT.mp4 (FRAMES frames of 1024 x 768 at FPS) and OUTPUT.gif.
# Ctrl-C stops the render; the frames done so far are kept in OUTPUT.mp4.
set -euo pipefail

if [ "$#" -ne 4 ] || [ -z "${WINE_SESSION:-}" ]; then
  echo "usage: wine/session.sh $0 RENDERER_EXE FRAMES FPS OUTPUT" >&2
  exit 64
fi
renderer=$1
frames=$2
fps=$3
output=$4

# The GIF: scaled down, 48 colours, at most 12 frames per second; every pixel
# changes from frame to frame (the camera turns), so fewer frames keep it
# small.
gif_width=360
gif_colours=48
gif_fps=$(( fps < 12 ? fps : 12 ))

say() { echo "demo: $*"; }
size() { du -h -- "$1" | cut -f1; }

work=$(mktemp -d)
renderer_pid=
encoder_pid=
cleanup() {
  [ -n "$renderer_pid" ] && kill "$renderer_pid" 2>/dev/null
  rm -rf -- "$work"
}
trap cleanup EXIT
interrupted=0
stop() {
  interrupted=1
  [ -n "$renderer_pid" ] && kill "$renderer_pid" 2>/dev/null
  return 0
}
trap stop INT TERM HUP

say "rendering $frames frames of 1024x768 at $fps frames per second into $output.mp4"
# The frames go through a pipe of their own. When the render stops, early or
# not, the end of its frames lets the encoder finish a playable file of what
# it received; the encoder itself takes no notice of the interrupt.
mkfifo "$work/frames"
(trap '' INT TERM HUP
 exec ffmpeg -nostdin -hide_banner -loglevel error -y \
   -f rawvideo -pixel_format bgra -video_size 1024x768 -framerate "$fps" \
   -i "$work/frames" \
   -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -movflags +faststart \
   "$output.mp4") &
encoder_pid=$!
wine "$renderer" --frames "$frames" >"$work/frames" &
renderer_pid=$!

# A trapped signal ends `wait` early: wait again until each has ended.
render_status=0
while kill -0 "$renderer_pid" 2>/dev/null; do
  wait "$renderer_pid" 2>/dev/null || render_status=$?
done
renderer_pid=
status=0
while kill -0 "$encoder_pid" 2>/dev/null; do
  wait "$encoder_pid" 2>/dev/null || status=$?
done
[ "$render_status" -ne 0 ] && [ "$status" -eq 0 ] && status=$render_status

kept=0
if [ -s "$output.mp4" ]; then
  kept=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames -of csv=p=0 "$output.mp4" 2>/dev/null || echo 0)
fi
if [ "$interrupted" -eq 1 ] || [ "$status" -ne 0 ]; then
  if [ "$kept" -gt 0 ] 2>/dev/null; then
    say "stopped after $kept of $frames frames; kept $output.mp4 ($(size "$output.mp4"), $kept frames at $fps frames per second); no GIF made" >&2
  else
    rm -f -- "$output.mp4"
    say "stopped before any frame was encoded; nothing kept" >&2
  fi
  [ "$interrupted" -eq 1 ] && exit 130
  exit 1
fi

say "making the GIF: ${gif_width} px wide, $gif_fps frames per second"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$output.mp4" \
  -vf "fps=$gif_fps,scale=$gif_width:-2:flags=lanczos,split[a][b];[a]palettegen=max_colors=$gif_colours[p];[b][p]paletteuse=dither=none" \
  "$output.gif" || { say "making the GIF failed" >&2; exit 1; }

say "video: $output.mp4 ($(size "$output.mp4"), $kept frames, 1024x768, $fps frames per second)"
say "GIF:   $output.gif ($(size "$output.gif"))"
