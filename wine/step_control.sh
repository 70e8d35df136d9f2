# Step and signal control for the scripts that run long steps under Wine:
# each step runs in the background so that SIGINT, SIGTERM or SIGHUP is
# handled at once, a run ends every process it started however it ends, and
# the scripts say what they do in lines that never fail. Sources env.sh (the
# run's end knows Wine's server; the prefix is prepared as a step).

source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

# Says what the script does, as one line "NAME: WORDS": NAME is say_name
# (which the script sets; its file name otherwise), on standard output or on
# the descriptor say_stream names (2: standard error). Never fails: after a
# closed terminal the line has nowhere to go, and the run must still end
# tidily.
say() {
  echo "${say_name:-${0##*/}}: $*" >&"${say_stream:-1}" 2>/dev/null || true
}

# --- ending what a script started, however it ends -------------------------
#
# Wine starts a program's children, its wineserver and its services detached
# from whoever started them (their parent is init), so a script cannot find
# them among its own children. They inherit the environment, though: a script
# marks its run with a variable, and everything started from then on, Wine's
# processes included, carries the mark and is ended with it.

# Marks every process the calling script starts from now on.
mark_run() {
  export PROJECT_RUN_MARK="$1-$$-$(date +%s%N)"
}

# The processes carrying this run's mark, other than the caller.
marked_processes() {
  [ -n "${PROJECT_RUN_MARK:-}" ] || return 0
  local file pid
  # grep lists itself too: only processes still there afterwards count.
  for file in $(grep -lzxF -- "PROJECT_RUN_MARK=$PROJECT_RUN_MARK" \
                  /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] && [ -e "/proc/$pid" ] &&
      echo "$pid"
  done
  return 0
}

# Ends every process of this run: Wine's own way first while the prefix's
# wineserver is one of them (it ends every program and service of the
# prefix), then SIGTERM, and SIGKILL for what is left after limit s. Done
# when no marked process has been seen for a moment: a Wine service may be
# starting another one while the others end.
end_marked_processes() {
  local limit=${1:-5} pids pid deadline quiet=0
  deadline=$((SECONDS + limit))
  while [ "$quiet" -lt 3 ]; do
    pids=$(marked_processes)
    if [ -z "$pids" ]; then
      quiet=$((quiet + 1))
      sleep 0.2
      continue
    fi
    quiet=0
    if [ "$SECONDS" -ge "$deadline" ]; then
      kill -KILL $pids 2>/dev/null || true
      sleep 0.2
      continue
    fi
    for pid in $pids; do
      if [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == wineserver* ]]; then
        timeout 5 wineserver -k 2>/dev/null || true
        break
      fi
    done
    kill -TERM $(marked_processes) 2>/dev/null || true
    sleep 0.3
  done
  return 0
}

# --- stopping on a signal ----------------------------------------------------
#
# A script that runs long steps catches SIGINT, SIGTERM and SIGHUP (Ctrl-C,
# kill, a closed terminal) rather than dying at once, so that it can end what
# it started and say what it kept: it runs each long step in the background
# (start_child, run_step) and looks at `stopped_by` between steps.

# Traps SIGINT, SIGTERM and SIGHUP. The first of them sets `stopped_by` to
# its name (INT, TERM or HUP; later ones are ignored), calls the function
# HOOK when one is named, and passes a signal on to the step under way,
# CHILD_PID: SIGNAL when one is named (the step's own way to be stopped),
# else the one that came.
# usage: catch_stop_signals [SIGNAL [HOOK]]
catch_stop_signals() {
  CHILD_PID=
  stopped_by=
  stop_passes=${1:-}
  stop_hook=${2:-}
  local signal
  for signal in INT TERM HUP; do
    trap "on_stop_signal $signal" "$signal"
  done
}

on_stop_signal() {
  [ -z "$stopped_by" ] || return 0
  stopped_by=$1
  if [ -n "$stop_hook" ]; then
    "$stop_hook"
  fi
  [ -z "$CHILD_PID" ] || kill "-${stop_passes:-$1}" "$CHILD_PID" 2>/dev/null || true
}

# The exit status of a run stopped by the signal in `stopped_by`: 128 + its
# number.
stop_status() {
  echo $((128 + $(kill -l "$stopped_by")))
}

# Runs a command in the background, so that the caller's traps run as soon
# as a signal comes (bash runs a trap only once a foreground child has
# ended), with SIGINT restored: bash starts a background command with SIGINT
# ignored, and a signal ignored at entry cannot be trapped. CHILD_PID names
# the command; wait_for_child waits for it.
start_child() {
  env --default-signal=INT "$@" &
  CHILD_PID=$!
}

# Whether the process runs (an ended child not yet reaped does not).
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ "$state" != Z* ]]
}

# Waits until the process has ended, or a signal caught by
# catch_stop_signals has come; returns the process's status, or stop_status
# after a signal.
wait_unless_stopped() {
  local pid=$1
  while [ -z "$stopped_by" ] && running "$pid"; do
    wait "$pid" 2>/dev/null || true
  done
  [ -z "$stopped_by" ] || return "$(stop_status)"
  wait_for_child "$pid"
}

# Waits until the process has ended and returns its status. A trapped
# signal ends `wait` early while the child runs on: wait again (the trap is
# expected to have told it to stop); bash keeps the status of a child it has
# already reaped for the last `wait`. With a limit in seconds, returns 124
# when the child is still running then.
wait_for_child() {
  local pid=$1 limit=${2:-}
  if [ -n "$limit" ]; then
    local deadline=$((SECONDS + limit))
    while running "$pid"; do
      [ "$SECONDS" -lt "$deadline" ] || return 124
      sleep 0.2
    done
  fi
  while kill -0 "$pid" 2>/dev/null; do
    wait "$pid" 2>/dev/null || true
  done
  wait "$pid" 2>/dev/null
}

# Runs a step in the background (start_child) until it ends or a signal
# caught by catch_stop_signals comes (its trap passes a signal on to the
# step); after a signal, gives the step grace s to end (an empty grace: as
# long as it takes). No step is started once a signal has come. Returns the
# step's status; after a signal, stop_status unless the step itself ended
# with a status above 128.
run_step() {
  local grace=$1 status=0
  shift
  [ -z "$stopped_by" ] || return "$(stop_status)"
  start_child "$@"
  wait_unless_stopped "$CHILD_PID" || status=$?
  if [ -n "$stopped_by" ]; then
    wait_for_child "$CHILD_PID" "$grace" || status=$?
    [ "$status" -gt 128 ] || status=$(stop_status)
  fi
  CHILD_PID=
  return "$status"
}

# Creates the project's Wine prefix when it is new (about 15 s, once) as a
# step of the calling script, so that a signal stops the wait: RUNNER... is
# how the script runs a step (run_step GRACE, or its own wrapper around it),
# and is given the command that creates the prefix. Returns 0 at once when the
# prefix is ready, else the step's status.
# usage: prepare_prefix_step RUNNER...
prepare_prefix_step() {
  wineprefix_ready && return 0
  "$@" bash -c 'source "$1" && ensure_wineprefix' _ "$project_root/wine/env.sh"
}
