#!/usr/bin/env bash
# Shows the aggregation demo to someone trying the project out: installs what
# is missing, builds, and runs aggregation_demo.exe under Wine.
#
# With a display (DISPLAY set) the demo opens there and you answer its
# question yourself. Without one (or with --headless) it runs on a private
# Xvfb screen, answers the question itself, records the playback to a video
# and an animated GIF, and says where they are.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

usage() {
  cat <<EOF
usage: bash scripts/demo.sh [options]

Builds the project and runs aggregation_demo.exe under Wine. On your display
you answer its question (Yes: full screen, No: a window); Escape or closing
the window ends it. Without a display the run is recorded instead.

options:
  --fullscreen     full screen (1024 x 768) inside a Wine virtual desktop of
                   1280 x 1024, so your own screen mode is never changed;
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
    --seconds)
      [ "$#" -ge 2 ] || fail_usage "--seconds needs a number"
      [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] && [ "$2" -le 600 ] ||
        fail_usage "--seconds takes a whole number from 1 to 600, not '$2'"
      seconds=$2
      recording_options+=(--seconds)
      shift ;;
    --output)
      [ "$#" -ge 2 ] && [ -n "$2" ] || fail_usage "--output needs a path"
      output=${2%.mp4}
      output=${output%.gif}
      recording_options+=(--output)
      shift ;;
    --stills)
      [ "$#" -ge 2 ] && [ -n "$2" ] || fail_usage "--stills needs a folder"
      stills=$2
      recording_options+=(--stills)
      shift ;;
    --render)
      [ "$#" -ge 2 ] && [ -n "$2" ] || fail_usage "--render needs a path"
      render=${2%.mp4}
      render=${render%.gif}
      shift ;;
    --frames)
      [ "$#" -ge 2 ] || fail_usage "--frames needs a number"
      [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] && [ "$2" -le 100000 ] ||
        fail_usage "--frames takes a whole number from 1 to 100000, not '$2'"
      frames=$2
      render_options+=(--frames)
      shift ;;
    --fps)
      [ "$#" -ge 2 ] || fail_usage "--fps needs a number"
      [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] && [ "$2" -le 240 ] ||
        fail_usage "--fps takes a whole number from 1 to 240, not '$2'"
      fps=$2
      render_options+=(--fps)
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

# Runs a long step with a time limit, and says so when the limit is hit.
# In the foreground, so that sudo can ask for a password and Ctrl-C reaches
# the step.
bounded() {
  local limit=$1 what=$2
  shift 2
  local status=0
  timeout --foreground "$limit" "$@" || status=$?
  if [ "$status" -eq 124 ]; then
    echo "demo: $what did not finish within $limit s; stopped" >&2
  fi
  return "$status"
}

echo "demo: checking the packages (scripts/setup.sh; a fresh machine takes several minutes)"
bounded 1800 "installing the packages" bash "$root/scripts/setup.sh"

# ffmpeg only records the headless run: nothing else needs its ~90 packages,
# so scripts/setup.sh (which every build and test run calls) leaves it out.
if [ "$headless" -eq 1 ] && ! command -v ffmpeg >/dev/null; then
  echo "demo: installing ffmpeg to record the demo (about 90 packages, a few minutes)"
  apt_log=$(mktemp)
  bounded 1800 "installing ffmpeg" bash -c '
    run() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
    run apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive run apt-get install -y -qq \
      --no-install-recommends ffmpeg' >"$apt_log" 2>&1 ||
    { cat "$apt_log" >&2; rm -f "$apt_log"; echo "demo: ffmpeg could not be installed" >&2; exit 1; }
  rm -f "$apt_log"
fi

echo "demo: building the programs into $build (the first build takes a few minutes)"
bounded 1800 "the build" bash "$root/scripts/build.sh" "$build"

demo=$build/aggregation_demo/aggregation_demo.exe
helper=$build/tools/windows_helper.exe
source "$root/wine/env.sh" # windows_path, ensure_wineprefix

# Wine's first start in a new prefix takes about 15 s: do it here, bounded,
# rather than inside the run.
echo "demo: preparing Wine (its first start-up takes about 15 s)"
bounded 300 "preparing Wine's prefix" bash -c \
  'source "$1/wine/env.sh" && ensure_wineprefix' _ "$root"

if [ "$headless" -eq 0 ]; then
  if [ "${#recording_options[@]}" -gt 0 ]; then
    echo "demo: ${recording_options[*]} only apply to a recording" \
      "(no DISPLAY, or --headless); ignored" >&2
  fi
  # Wine's GUI programs take no notice of Ctrl-C, so the demo runs in the
  # background (where the key does not reach it) and an interrupt ends it
  # here, with everything it started, process by process.
  descendants() {
    local child
    for child in $(ps -o pid= --ppid "$1"); do
      echo "$child"
      descendants "$child"
    done
  }
  stop_demo() {
    kill -TERM $(descendants "$runner") "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
    echo "demo: interrupted; the demo was ended" >&2
    exit 130
  }
  if [ "$fullscreen" -eq 1 ]; then
    echo "demo: starting the demo in a Wine virtual desktop on $DISPLAY;" \
      "answer Yes for full screen; Escape ends it"
    "$root/wine/run.sh" explorer "/desktop=aggregation-demo,1280x1024" \
      "$(windows_path "$demo")" &
  else
    echo "demo: starting the demo on $DISPLAY; answer its question" \
      "(Yes: full screen, No: a window); Escape ends it"
    "$root/wine/run.sh" "$demo" &
  fi
  runner=$!
  trap stop_demo INT TERM
  status=0
  wait "$runner" || status=$?
  exit "$status"
fi

if [ -n "$render" ]; then
  mkdir -p "$(dirname -- "$render")"
  unset TEST_DISPLAY
  exec "$root/wine/session.sh" bash "$root/tools/render_playback.sh" \
    "$build/tools/playback_renderer.exe" "$frames" "$fps" \
    "$(realpath -m -- "$render")"
fi

echo "demo: recording $seconds s of the demo on a private Xvfb screen" \
  "($([ "$fullscreen" -eq 1 ] && echo "full screen in a Wine virtual desktop" ||
    echo "windowed"))"
mkdir -p "$(dirname -- "$output")"
[ -n "$stills" ] && mkdir -p -- "$stills"
# The session gives the recording its own Xvfb and wineserver, and stops both
# however the recording ends.
unset TEST_DISPLAY
exec "$root/wine/session.sh" bash "$root/tools/record_demo.sh" \
  "$demo" "$helper" "$fullscreen" "$seconds" "$(realpath -m -- "$output")" \
  "$([ -n "$stills" ] && realpath -m -- "$stills")"
