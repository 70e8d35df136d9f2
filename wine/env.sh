# The project's Wine runtime, sourced by wine/run.sh, wine/session.sh and the
# scripts: the project's own Wine prefix, quiet Wine, the private display and
# the name Wine gives a Linux path. The prefix lives in the work tree (never
# ~/.wine) and is created once.

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${PROJECT_WINEPREFIX:-$project_root/.wineprefix}
export WINEARCH=win32 # 32-bit prefix: the programs are i686
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts in a new prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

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
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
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

# Creates the prefix on first use (about 15 s), serialised with a lock so
# that parallel tests do not race to create it.
ensure_wineprefix() {
  local ready="$WINEPREFIX/.project-ready"
  [ -f "$ready" ] && return 0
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

# Starts one persistent wineserver and Wine's background services with their
# standard streams on /dev/null: services started by a test would inherit the
# test's output pipe and keep whoever reads it (CTest) waiting for its end.
start_wineserver() {
  wineserver -p # persistent until stop_wineserver
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  # A window makes Wine start its desktop process, too.
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
}

stop_wineserver() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
