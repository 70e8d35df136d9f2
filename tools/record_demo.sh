#!/usr/bin/env bash
# Records aggregation_demo.exe where no one is at the screen: windows_helper.exe
# (its launch mode) starts it and answers its question, ffmpeg grabs the demo's 1024 x 768 view
# from the X display into a video, and the video is turned into a small
# animated GIF. Run by scripts/demo.sh inside wine/session.sh (which
# gives it a private Xvfb and one wineserver, and stops both at the end).
#
# usage: record_demo.sh DEMO_EXE HELPER_EXE FULLSCREEN(0|1) SECONDS OUTPUT [STILLS_DIR]
#   writes OUTPUT.mp4 and OUTPUT.gif; with STILLS_DIR also loading.png and
#   cluster.png there.
# SIGINT, SIGTERM or SIGHUP stops it at once: what was recorded so far is
# kept as OUTPUT.mp4 (no GIF), and the status is 128 + the signal's number.
set -euo pipefail

tools=$(dirname "${BASH_SOURCE[0]}")
source "$tools/../wine/step_control.sh" # say, run_step, windows_path
source "$tools/video.sh" # the GIF's filter, frame_count, size
source "$tools/windows_helper/reports.sh" # helper_reports
require_session_arguments "$#" 5 6 \
  "DEMO_EXE HELPER_EXE FULLSCREEN SECONDS OUTPUT [STILLS_DIR]"
say_name=demo  # a step of scripts/demo.sh: its lines read as the script's
demo=$1
helper=$2
fullscreen=$3
seconds=$4
output=$5
stills=${6:-}

video_fps=15
# The GIF (video.sh): 8 frames per second. Every pixel changes from frame to
# frame (the camera turns), so its size grows with its frame count: a longer
# recording becomes a time-lapse of at most gif_max_seconds, which keeps the
# GIF near 4 MB at most.
gif_fps=8
gif_max_seconds=20
desktop_size=1280x1024

work=$(mktemp -d)
reports=$work/launcher.txt
capture=$work/capture.mp4
launcher_pid=
ffmpeg_pid=
video_done=0

# SIGINT, SIGTERM or SIGHUP: the capture is stopped (ffmpeg finishes the
# file on the one SIGINT it gets), an encoding under way (CHILD_PID) is ended
# with SIGTERM, and the script ends at its next step through `stopped`,
# keeping what was captured. A step that the signal itself ended may end the
# script first (set -e): the exit trap then keeps the capture all the same.
ffmpeg_told=0
catch_stop_signals TERM stop_capture

# Tells ffmpeg, once, to end the capture; a second signal would make it give
# up on the file's end.
stop_capture() {
  if [ -n "$ffmpeg_pid" ] && [ "$ffmpeg_told" -eq 0 ]; then
    ffmpeg_told=1
    kill -INT "$ffmpeg_pid" 2>/dev/null || true
  fi
}

# Waits for the capture's end (10 s at most).
end_capture() {
  [ -n "$ffmpeg_pid" ] || return 0
  stop_capture
  wait_for_child "$ffmpeg_pid" 10 || [ $? -ne 124 ] ||
    kill -KILL "$ffmpeg_pid" 2>/dev/null || true
  ffmpeg_pid=
}

# After a signal: the capture made so far becomes OUTPUT.mp4 (no GIF) when
# it holds a frame, unless the video was already encoded.
kept_after_stop=0
keep_what_was_made() {
  [ "$kept_after_stop" -eq 0 ] || return 0
  kept_after_stop=1
  exec 7>&-
  end_capture
  rm -f -- "$output.gif"  # cut short: not made
  if [ "$video_done" -eq 1 ]; then
    say "stopped by SIG$stopped_by; the video $output.mp4 is kept (no GIF made)" >&2
    return 0
  fi
  local frames
  frames=$(frame_count "$capture")
  if [ "${frames:-0}" -gt 0 ] 2>/dev/null; then
    mv -f -- "$capture" "$output.mp4"
    say "stopped by SIG$stopped_by; the $frames frames recorded so far are in $output.mp4 (no GIF made)" >&2
  else
    say "stopped by SIG$stopped_by before anything was recorded" >&2
  fi
}

stopped() {
  keep_what_was_made
  exit "$(stop_status)"
}

# Closing the command stream tells the launcher to close the demo (and, with
# the demo, a virtual desktop ends too); whatever is still running after that
# ends with the session's wineserver.
cleanup() {
  [ -z "$stopped_by" ] || keep_what_was_made
  exec 7>&-
  end_capture
  if [ -n "$launcher_pid" ]; then
    wait_for_child "$launcher_pid" 10 || [ $? -ne 124 ] ||
      kill "$launcher_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# A write to a launcher that has gone fails instead of ending this script.
trap '' PIPE

# The value of the launcher's last report of key, if any.
report() { helper_reports "$reports" "$1" | tail -n 1; }

# Polls the launcher's reports until key appears; stops on its error line or
# after limit seconds.
wait_for_report() {
  local key=$1 limit=$2 what=$3
  local deadline=$((SECONDS + limit))
  while [ -z "$(report "$key")" ]; do
    [ -z "$stopped_by" ] || stopped
    if [ -n "$(report error)" ]; then
      say "the launcher gave up while waiting for $what: $(report error)" >&2
      exit 1
    fi
    if ! kill -0 "$launcher_pid" 2>/dev/null && [ -z "$(report "$key")" ]; then
      say "the launcher ended while waiting for $what; it said:" >&2
      cat "$reports" >&2
      exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      say "$what did not come within $limit s" >&2
      exit 1
    fi
    sleep 0.1 || true  # a signal to the group ends it too
  done
}

# The X window of a Wine virtual desktop: its position on the X screen.
desktop_origin() {
  xwininfo -root -tree | sed -n "s/.*\"$1 - Wine desktop\".* +\\(-\\?[0-9]*\\)+\\(-\\?[0-9]*\\)\$/\\1 \\2/p" |
    head -n 1
}

# --- start the demo and have its question answered -----------------------

answer=no
[ "$fullscreen" -eq 1 ] && answer=yes
launch=("$(windows_path "$helper")" launch "$(windows_path "$demo")" "$answer")
[ -n "$stills" ] && launch+=(--hold-loading)
desktop=
if [ "$fullscreen" -eq 1 ]; then
  # Full screen is refused on a bare X screen; a Wine virtual desktop accepts
  # the mode change (and is left as it was afterwards).
  desktop=aggregation-demo-$$
  launch=(explorer "/desktop=$desktop,$desktop_size" "${launch[@]}")
fi

mkfifo "$work/commands"
# The background command opens the pipe itself (an open for reading waits
# for the writer, below); SIGINT restored as in start_child.
env --default-signal=INT wine "${launch[@]}" <"$work/commands" >"$reports" 2>&1 &
launcher_pid=$!
exec 7>"$work/commands"

say "starting the demo and answering its question ($answer)"
wait_for_report window 120 "the demo's window"
wait_for_report screen 120 "the screen's size"
say "the demo is growing its cluster"
wait_for_report ready 120 "the end of the demo's set-up"
IFS=, read -r left top right bottom <<<"$(report window)"

x_offset=0
y_offset=0
if [ -n "$desktop" ]; then
  origin=
  for _ in $(seq 1 100); do
    origin=$(desktop_origin "$desktop")
    [ -n "$origin" ] && break
    sleep 0.1 || true
  done
  [ -n "$origin" ] || { say "the virtual desktop's X window was not found" >&2; exit 1; }
  read -r x_offset y_offset <<<"$origin"
fi
x=$((x_offset + left))
y=$((y_offset + top))
width=$((right - left))
height=$((bottom - top))
say "the demo shows ${width}x${height} at $x,$y (screen $(report screen))"
# The video's frame: even sides for the encoder.
video_width=$((width / 2 * 2))
video_height=$((height / 2 * 2))

# A screenshot of the demo's view, in 256 colours: a few hundred KB.
grab_still() {
  import -window root -crop "${width}x${height}+$x+$y" +repage \
    -dither None -colors 256 -define png:compression-level=9 "PNG8:$1" 7>&-
}

if [ -n "$stills" ]; then
  grab_still "$stills/loading.png"
  say "loading screen saved to $stills/loading.png"
fi

# --- record ---------------------------------------------------------------

# The capture is encoded as fast as it can (the demo needs the processors
# more), then again, slower and several times smaller, once the demo is
# closed.
[ -z "$stopped_by" ] || stopped
# In a session of its own, so that it hears only the one SIGINT sent here (a
# second signal makes ffmpeg give up on the file's end), even when the
# signal went to the whole process group.
setsid ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f x11grab -draw_mouse 0 -framerate "$video_fps" \
  -video_size "${video_width}x${video_height}" -i "$DISPLAY+$x,$y" \
  -t "$seconds" -c:v libx264 -preset ultrafast -crf 23 -pix_fmt yuv420p \
  "$capture" 7>&- &
ffmpeg_pid=$!
if [ -n "$stills" ]; then
  echo release >&7 || true
fi
say "recording $seconds s"
started=$SECONDS
next_note=10
while running "$ffmpeg_pid"; do
  [ -z "$stopped_by" ] || stopped
  elapsed=$((SECONDS - started))
  if [ "$elapsed" -ge $((seconds + 60)) ]; then
    say "ffmpeg did not finish the recording within $((seconds + 60)) s" >&2
    exit 1
  fi
  if [ "$elapsed" -ge "$next_note" ] && [ "$elapsed" -lt "$seconds" ]; then
    say "  recorded $elapsed of $seconds s"
    next_note=$((next_note + 10))
  fi
  sleep 0.2 || true
done
status=0
wait_for_child "$ffmpeg_pid" || status=$?
[ -z "$stopped_by" ] || stopped
ffmpeg_pid=
if [ "$status" -ne 0 ]; then
  say "ffmpeg failed (status $status)" >&2
  exit 1
fi

if [ -n "$stills" ]; then
  grab_still "$stills/cluster.png"
  say "last frame saved to $stills/cluster.png"
fi

# --- close the demo -----------------------------------------------------------

say "closing the demo"
exec 7>&-
wait_for_report exit 60 "the demo's end"
say "the demo ended with status $(report exit)"

# --- the video and the GIF -------------------------------------------------------

# Runs a long step of the end in the background (so that a signal ends it
# at once; it is waited for as long as it takes); after a signal the script
# ends keeping the capture.
end_step() {
  local status=0
  run_step '' "$@" || status=$?
  [ -z "$stopped_by" ] || stopped
  return "$status"
}

say "encoding the video"
end_step timeout 900 ffmpeg -nostdin -hide_banner -loglevel error -y -i "$capture" \
  -c:v libx264 -preset veryfast -crf 28 -pix_fmt yuv420p -movflags +faststart \
  "$output.mp4" || { say "encoding the video failed or took over 900 s" >&2; exit 1; }
video_done=1

speed=1
if [ "$seconds" -gt "$gif_max_seconds" ]; then
  speed=$(awk -v s="$seconds" -v m="$gif_max_seconds" 'BEGIN { print s / m }')
  say "making the GIF: a ${speed}x time-lapse, ${gif_width} px wide, $gif_fps frames per second"
else
  say "making the GIF: ${gif_width} px wide, $gif_fps frames per second"
fi
end_step timeout 600 ffmpeg -nostdin -hide_banner -loglevel error -y -i "$capture" \
  -vf "setpts=PTS/$speed,$(gif_filter "$gif_fps")" \
  "$output.gif" || { say "making the GIF failed or took over 600 s" >&2; exit 1; }

say "video: $output.mp4 ($(size "$output.mp4"), ${video_width}x${video_height}, $seconds s)"
say "GIF:   $output.gif ($(size "$output.gif"))"
if [ -n "$stills" ]; then
  say "stills: $stills/loading.png, $stills/cluster.png"
fi
