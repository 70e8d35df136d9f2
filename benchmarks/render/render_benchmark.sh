#!/usr/bin/env bash
# The cost of rendering the playback to a video (demo.sh --render) against
# the demo's own frames: the same frames drawn by the demo's code, once in a
# 1024 x 768 window on the screen and swapped to it as the demo does, once off
# screen, read back and piped into ffmpeg's encoder. Three rounds of each,
# alternating; prints each round, the medians and their ratio.
#
# usage (inside wine/session.sh): render_benchmark.sh RENDERER_EXE [FRAMES]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/video.sh" # the render's encoder
renderer=$1
frames=${2:-1001}
rounds=3

# The renderer's own rate over its frame loop (set-up and Wine's start-up
# left out), from its closing line; a run without one stops the benchmark.
frames_per_second() {
  local rate
  rate=$(sed -n 's/^render: [0-9]* frames in .* s, \([0-9.]*\) frames\/s\r\?$/\1/p' "$1" |
    tail -n 1)
  if [ -z "$rate" ]; then
    echo "render benchmark: the renderer did not finish; it said:" >&2
    cat "$1" >&2
    exit 1
  fi
  echo "$rate"
}
# The median of the benchmarks (benchmarks/median.h): the middle value, the
# mean of the two middle ones for an even count.
median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2 }'
}

set_encoder 60 -  # the frames come through a pipe
log=$(mktemp)
trap 'rm -f "$log"' EXIT
drawing=()
video=()
echo "render benchmark: frames 0 to $((frames - 1)) of the playback, 1024 x 768, $rounds rounds"
for round in $(seq 1 "$rounds"); do
  wine "$renderer" --frames "$frames" --on-screen 2>"$log" >/dev/null
  rate=$(frames_per_second "$log")
  drawing+=("$rate")
  wine "$renderer" --frames "$frames" 2>"$log" | "${encoder[@]}" -f mp4 /dev/null
  rate=$(frames_per_second "$log")
  video+=("$rate")
  echo "  round $round: as the demo draws ${drawing[-1]} frames/s, into the video ${video[-1]} frames/s"
done
d=$(median "${drawing[@]}")
v=$(median "${video[@]}")
awk -v d="$d" -v v="$v" 'BEGIN {
  printf "  median: the demo'"'"'s own frame %.1f ms (%.1f frames/s); rendered into the video %.1f ms (%.1f frames/s)\n", 1000 / d, d, 1000 / v, v
  printf "  ratio, video frame to the demo'"'"'s own frame: %.2f\n", d / v }'
