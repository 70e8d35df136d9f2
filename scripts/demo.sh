#!/usr/bin/env bash
# Shows the aggregation demo to someone trying the project out: installs what
# is missing, builds, and runs aggregation_demo.exe under Wine.
#
# With a display (DISPLAY set) the demo opens there and you answer its
# question yourself. Without one (or with --headless) it runs on a private
# Xvfb screen, answers the question itself, records the playback to a video
# and an animated GIF, and says where they are.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/folders.sh" # root, build

usage() {
  cat <<EOF
usage: bash scripts/demo.sh [options]

Builds what it runs and runs aggregation_demo.exe under Wine. On your
display you answer its question (Yes: full screen, No: a window); Escape or
closing the window ends it. Without a display the run is recorded instead.

options:
  --fullscreen     full screen (1024 x 768) inside a Wine virtual desktop
                   the size of your screen (from 1024 x 768 to 1280 x 1024),
                   so your own screen mode is never changed;
                   on your display, answer Yes to the question
  --windowed       a 1024 x 768 window (the default of a recording)
  --headless       record on a private Xvfb screen even when DISPLAY is set
  --seconds N      length of the recording in seconds, 1 to 600 (default 30;
                   the whole cluster takes about 60 to 90 s to appear)
  --output PATH    the recording's files: PATH.mp4 and PATH.gif
                   (default: out/demo in the repository)
  --stills DIR     also save DIR/loading.png (the loading screen, held up a
                   moment to take it) and DIR/cluster.png (the last frame)
  --render PATH    no window at all: render the playback off screen, frame
                   by frame, into PATH.mp4 (1024 x 768) and PATH.gif; every
                   frame is the one the demo draws, however slow the machine
  --frames N       frames to render, 1 to 100000 (default: the whole reveal,
                   1,001 frames, and 4 s of the finished cluster turning)
  --fps F          frames per second of the rendered video, 1 to 240
                   (default 60)
  --help           this text

BUILD_DIR chooses the build folder (default: build/ in the repository).
EOF
}

fail_usage() {
  echo "demo: $1 (see --help)" >&2
  exit 64
}

# Checks the value given after a numeric option (none when missing): a
# whole number from 1 to most. Sets `number`.
check_number() {
  local option=$1 most=$2
  [ "$#" -ge 3 ] || fail_usage "$option needs a number"
  [[ "$3" =~ ^[0-9]{1,6}$ ]] && [ "$((10#$3))" -ge 1 ] &&
    [ "$((10#$3))" -le "$most" ] ||
    fail_usage "$option takes a whole number from 1 to $most, not '$3'"
  number=$((10#$3))
}

# PATH.mp4 or PATH.gif names the same pair of files as PATH.
without_extension() {
  local path=${1%.mp4}
  echo "${path%.gif}"
}

# The largest value of each numeric option.
declare -A most_of=([--seconds]=600 [--frames]=100000 [--fps]=240)

fullscreen=0
headless=0
seconds=30
output=$root/out/demo
stills=
render=
frames=
fps=60
recording_options=()
render_options=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --fullscreen) fullscreen=1 ;;
    --windowed) fullscreen=0 ;;
    --headless) headless=1 ;;
    --seconds|--frames|--fps)
      check_number "$1" "${most_of[$1]}" "${@:2:1}"
      printf -v "${1#--}" %s "$number" # seconds, frames or fps
      if [ "$1" = --seconds ]; then
        recording_options+=("$1")
      else
        render_options+=("$1")
      fi
      shift ;;
    --output)
      [ "$#" -ge 2 ] && [ -n "$2" ] || fail_usage "--output needs a path"
      output=$(without_extension "$2")
      recording_options+=(--output)
      shift ;;
    --stills)
      [ "$#" -ge 2 ] && [ -n "$2" ] || fail_usage "--stills needs a folder"
      stills=$2
      recording_options+=(--stills)
      shift ;;
    --render)
      [ "$#" -ge 2 ] && [ -n "$2" ] || fail_usage "--render needs a path"
      render=$(without_extension "$2")
      shift ;;
    --help|-h) usage; exit 0 ;;
    *) fail_usage "unknown option '$1'" ;;
  esac
  shift
done
if [ -z "${DISPLAY:-}" ]; then
  headless=1
fi
if [ -n "$render" ]; then
  [ "${#recording_options[@]}" -eq 0 ] && [ "$fullscreen" -eq 0 ] ||
    fail_usage "--render makes its own video; it takes --frames and --fps only"
  # The whole reveal (frame 1,001 shows the last particle), then 4 s more.
  [ -n "$frames" ] || frames=$((1001 + 4 * fps))
  headless=1
elif [ "${#render_options[@]}" -gt 0 ]; then
  fail_usage "${render_options[*]} only apply to --render"
fi

source "$root/wine/step_control.sh" # say, steps, the Wine prefix, ending a run
say_name=demo

# --- how a run ends ----------------------------------------------------------
#
# Each long step runs in the background and is waited for, so that SIGINT,
# SIGTERM or SIGHUP (Ctrl-C, kill, a closed terminal) is handled at once,
# whether it reaches this script alone or its whole process group: the step
# is told to stop and given a moment to keep what it has made, then every
# process of this run (the marked ones: Wine's programs, wineserver and
# services, Xvfb, ffmpeg) is ended. The last line says what happened and
# what was kept.

mark_run demo
started=$(mktemp)  # files newer than this were made by this run
catch_stop_signals  # passes the signal that came on to the step

# What this run made, for the last line.
kept_files() {
  local file list=
  for file in "$@"; do
    [ -f "$file" ] && [ "$file" -nt "$started" ] &&
      list+="${list:+, }$file ($(du -h -- "$file" | cut -f1))"
  done
  if [ -n "$list" ]; then echo "kept $list"; else echo "nothing kept"; fi
}
kept=(kept_files)  # says what was kept; given the files a kind of run makes

# Ends every process of this run and says how it ended, as the last line:
# on stdout after a run that went well, else on stderr. After a signal the
# status is 128 + its number, whatever the step that was cut short said.
finish() {
  local status=$1 happened=$2
  trap '' INT TERM HUP  # the end is under way
  if [ -n "$stopped_by" ]; then
    status=$(stop_status)
    happened="stopped by SIG$stopped_by"
  fi
  end_marked_processes 5
  local line
  line="$happened; $("${kept[@]}")"
  rm -f -- "$started"
  if [ "$status" -eq 0 ]; then say "$line"; else say "$line" >&2; fi
  exit "$status"
}

# Runs a step in the background and waits for its end; after a signal,
# waits at most `grace` s for the step to wind down and then ends the run.
grace=5
step() {
  local status=0
  run_step "$grace" "$@" || status=$?
  [ -z "$stopped_by" ] || finish "$status" stopped
  return "$status"
}

# Runs a long step with a time limit, and says so when the limit is hit.
bounded() {
  local limit=$1 what=$2
  shift 2
  local status=0
  step timeout "$limit" "$@" || status=$?
  if [ "$status" -eq 124 ]; then
    say "$what did not finish within $limit s; stopped" >&2
  fi
  return "$status"
}

# The size of a Wine virtual desktop for full screen on this X screen: the
# screen's, from 1024 x 768 (the demo's mode) to 1280 x 1024.
desktop_size() {
  local width height
  read -r width height < <(xdpyinfo 2>/dev/null |
    sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
  width=${width:-1280}
  height=${height:-1024}
  width=$((width < 1024 ? 1024 : width > 1280 ? 1280 : width))
  height=$((height < 768 ? 768 : height > 1024 ? 1024 : height))
  echo "${width}x$height"
}

say "checking the packages (scripts/setup.sh; a fresh machine takes several minutes)"
# In the foreground: sudo may ask for a password.
timeout --foreground 1800 bash "$root/scripts/setup.sh" ||
  finish $? "installing the packages failed"

# Only the programs this run starts: the demo, with the helper that answers
# its question for a recording; the renderer alone for a render. The tests
# are built by scripts/test.sh.
if [ -n "$render" ]; then
  programs=(playback_renderer)
elif [ "$headless" -eq 1 ]; then
  programs=(aggregation_demo windows_helper)
else
  programs=(aggregation_demo)
fi
say "building ${programs[*]/%/.exe} into $build (the first build takes a minute or so)"
bounded 1800 "the build" bash "$root/scripts/build.sh" "$build" "${programs[@]}" ||
  finish $? "the build failed"

demo=$build/aggregation_demo/aggregation_demo.exe
helper=$build/tools/windows_helper.exe

# Wine's first start in a new prefix takes about 15 s: do it here, bounded,
# rather than inside the run.
if ! wineprefix_ready; then
  say "preparing Wine (its first start-up takes about 15 s)"
  prepare_prefix_step bounded 300 "preparing Wine's prefix" ||
    finish $? "preparing Wine failed"
fi

if [ "$headless" -eq 0 ]; then
  if [ "${#recording_options[@]}" -gt 0 ]; then
    say "${recording_options[*]} only apply to a recording" \
      "(no DISPLAY, or --headless); ignored" >&2
  fi
  # Wine's GUI programs take no notice of SIGINT: after a signal there is
  # nothing to wait for, the run's processes are ended at once.
  grace=1
  if [ "$fullscreen" -eq 1 ]; then
    size=$(desktop_size)
    say "starting the demo in a Wine virtual desktop of $size on" \
      "$DISPLAY; answer Yes for full screen; Escape ends it"
    step "$root/wine/run.sh" explorer "/desktop=aggregation-demo,$size" \
      "$(windows_path "$demo")" || status=$?
  else
    say "starting the demo on $DISPLAY; answer its question" \
      "(Yes: full screen, No: a window); Escape ends it"
    step "$root/wine/run.sh" "$demo" || status=$?
  fi
  finish "${status:-0}" "the demo ended with status ${status:-0}; Wine was stopped"
fi

# The recording and the render run in a Wine session of their own: a
# private Xvfb and wineserver, stopped however the session ends.
unset TEST_DISPLAY
grace=30
if [ -n "$render" ]; then
  render=$(realpath -m -- "$render")
  mkdir -p "$(dirname -- "$render")"
  kept=(kept_files "$render.mp4" "$render.gif")
  step "$root/wine/session.sh" bash "$root/tools/render_playback.sh" \
    "$build/tools/playback_renderer.exe" "$frames" "$fps" "$render" ||
    finish $? "the render failed"
  finish 0 "the render is done"
fi

output=$(realpath -m -- "$output")
[ -n "$stills" ] && stills=$(realpath -m -- "$stills")
say "recording $seconds s of the demo on a private Xvfb screen" \
  "($([ "$fullscreen" -eq 1 ] && echo "full screen in a Wine virtual desktop" ||
    echo "windowed"))"
mkdir -p "$(dirname -- "$output")"
[ -n "$stills" ] && mkdir -p -- "$stills"
kept=(kept_files "$output.mp4" "$output.gif")
[ -n "$stills" ] && kept+=("$stills/loading.png" "$stills/cluster.png")
step "$root/wine/session.sh" bash "$root/tools/record_demo.sh" \
  "$demo" "$helper" "$fullscreen" "$seconds" "$output" "$stills" ||
  finish $? "the recording failed"
finish 0 "the recording is done"
