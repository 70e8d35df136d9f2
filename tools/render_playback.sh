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
# SIGINT, SIGTERM or SIGHUP (Ctrl-C, kill, a closed terminal) stops the
# render; the frames done so far are kept in OUTPUT.mp4, and the status is
# 128 + the signal's number.
set -euo pipefail

tools=$(dirname "${BASH_SOURCE[0]}")
source "$tools/../wine/step_control.sh" # say, run_step, wait_for_child
source "$tools/video.sh" # the encoder, the GIF's filter, frame_count, size
require_session_arguments "$#" 4 4 "RENDERER_EXE FRAMES FPS OUTPUT"
say_name=demo  # a step of scripts/demo.sh: its lines read as the script's
renderer=$1
frames=$2
fps=$3
output=$4

# The GIF (video.sh): at most 12 frames per second; every pixel changes from
# frame to frame (the camera turns), so fewer frames keep it small.
gif_fps=$(( fps < 12 ? fps : 12 ))

work=$(mktemp -d)
encoder_pid=
# A signal ends the step under way (CHILD_PID: the renderer, then the GIF)
# with SIGTERM.
catch_stop_signals TERM
cleanup() {
  [ -z "$CHILD_PID" ] || kill "$CHILD_PID" 2>/dev/null || true
  rm -rf -- "$work"
}
trap cleanup EXIT

say "rendering $frames frames of $rendered_frame_size at $fps frames per second into $output.mp4"
# The frames go through a pipe of their own. When the render stops, early or
# not, the end of its frames lets the encoder finish a playable file of what
# it received. The encoder runs in a session of its own, so that a signal to
# this script's process group does not reach it: ffmpeg sets up its own
# signal handlers, whatever it inherits, and would end the file early.
mkfifo "$work/frames"
set_encoder "$fps" "$work/frames"
setsid "${encoder[@]}" -movflags +faststart "$output.mp4" &
encoder_pid=$!
# Each step is waited for as long as it takes, after a signal too.
render_status=0
run_step '' wine "$renderer" --frames "$frames" >"$work/frames" ||
  render_status=$?
status=0
wait_for_child "$encoder_pid" || status=$?
[ "$render_status" -ne 0 ] && [ "$status" -eq 0 ] && status=$render_status

kept=$(frame_count "$output.mp4")
if [ -n "$stopped_by" ] || [ "$status" -ne 0 ]; then
  if [ "$kept" -gt 0 ] 2>/dev/null; then
    say "stopped after $kept of $frames frames; kept $output.mp4 ($(size "$output.mp4"), $kept frames at $fps frames per second); no GIF made" >&2
  else
    rm -f -- "$output.mp4"
    say "stopped before any frame was encoded; nothing kept" >&2
  fi
  [ -z "$stopped_by" ] || exit "$(stop_status)"
  exit 1
fi

say "making the GIF: ${gif_width} px wide, $gif_fps frames per second"
status=0
run_step '' ffmpeg -nostdin -hide_banner -loglevel error -y -i "$output.mp4" \
  -vf "$(gif_filter "$gif_fps")" "$output.gif" || status=$?
if [ -n "$stopped_by" ]; then
  rm -f -- "$output.gif"
  say "stopped while making the GIF; kept $output.mp4 ($(size "$output.mp4"), $kept frames at $fps frames per second); no GIF made" >&2
  exit "$(stop_status)"
fi
[ "$status" -eq 0 ] || { say "making the GIF failed" >&2; exit 1; }

say "video: $output.mp4 ($(size "$output.mp4"), $kept frames, $rendered_frame_size, $fps frames per second)"
say "GIF:   $output.gif ($(size "$output.gif"))"
