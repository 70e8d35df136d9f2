# The project's Wine runtime, sourced by wine/run.sh, wine/session.sh and the
# scripts (through wine/step_control.sh): the project's own Wine prefix,
# quiet Wine, the private display, the Wine session and the name Wine gives a
# Linux path. The prefix lives in the work tree (never ~/.wine) and is
# created once.

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${PROJECT_WINEPREFIX:-$project_root/.wineprefix}
export WINEARCH=win32 # 32-bit prefix: the programs are i686
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts in a new prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine names Linux files in the locale's character set. The C locale's is
# ASCII, in which a path in any other language has no name: UTF-8 then, the
# character set of Linux file names unless a locale says otherwise.
if [ "$(locale charmap 2>/dev/null)" = ANSI_X3.4-1968 ]; then
  export LC_ALL=C.UTF-8
fi

# The name Wine's drive Z: (the Linux root) gives a Linux path, made absolute.
windows_path() {
  local path
  path=$(realpath -m -- "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# Starts Xvfb on a free display and exports DISPLAY; XVFB_PID names it.
start_xvfb() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  # A session of its own: a signal to the caller's process group (Ctrl-C,
  # a closed terminal) leaves the display up until the caller has ended
  # the Wine programs drawing on it, and stops it then.
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local number
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

# Whether the prefix has been created (ensure_wineprefix then returns at once).
wineprefix_ready() {
  [ -f "$WINEPREFIX/.project-ready" ]
}

# Creates the prefix on first use (about 15 s), serialised with a lock so
# that parallel tests do not race to create it.
ensure_wineprefix() {
  local ready="$WINEPREFIX/.project-ready"
  wineprefix_ready && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$ready" ] && exit 0
    echo "wine: creating the project's Wine prefix in $WINEPREFIX (about 15 s, once)" >&2
    wineboot --init >/dev/null 2>&1 || true
    # The demo's face is not installed here; let a metric-compatible
    # serif face stand in for it.
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Georgia /t REG_SZ \
      /d 'Liberation Serif' /f >/dev/null 2>&1
    wineserver -w
    touch "$ready"
  ) 9>"$WINEPREFIX.lock"
}

# Starts one persistent wineserver, Wine's background services and a Command
# Prompt that stays open until stop_wineserver, all with their standard
# streams away from the caller's: services started by a test would inherit
# the test's output pipe and keep whoever reads it (CTest) waiting for its end.
#
# The Command Prompt keeps the desktop open. Wine closes a desktop a second
# after the last program on it has ended, and the clipboard goes with it: its
# contents, its change count, and the X selection that Wine's clipboard bridge
# held for it. A Windows session keeps them for as long as it lasts, and the
# programs run here hand the clipboard from one to the next just as programs
# on a user's desktop do.
start_wineserver() {
  wineserver -p # persistent until stop_wineserver
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  # Its input is a pipe that nobody writes to and that never ends: the
  # prompt's own descriptor holds both ends, and no name is left behind.
  local fifo input
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  exec {input}<>"$fifo"
  rm -f "$fifo"
  wine cmd.exe <&"$input" >/dev/null 2>&1 &
  exec {input}<&-
}

stop_wineserver() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# Ends the calling script with its usage line and status 64 unless it runs
# inside wine/session.sh (which gives it a display and a wineserver) with
# FEWEST to MOST arguments; COUNT is the number it was given.
# usage: require_session_arguments COUNT FEWEST MOST ARGUMENT_NAMES
require_session_arguments() {
  if [ "$1" -lt "$2" ] || [ "$1" -gt "$3" ] || [ -z "${WINE_SESSION:-}" ]; then
    echo "usage: wine/session.sh $0 $4" >&2
    exit 64
  fi
}
