#!/usr/bin/env bash
# drive_player.sh SCRIPT OUT ERR LOG -- PLAYER [ARGUMENTS...]
#
# Runs the player in the background (standard output to OUT, standard error
# to ERR) and, while it runs, the "--! step COMMAND" lines of the test
# script SCRIPT in order as bash commands; a step runs after the previous
# one ended, within 60 seconds. Then waits for the player, 100 seconds at
# most. Both limits are ORVELLA_TEST_TIME_SCALE times longer where that is
# set (a sanitizer tree, several times slower). Steps see DISPLAY,
# ORVELLA_XVFB_PID, PLAYER_PID, PLAYER_OUTPUT (the file the player's
# standard output goes to), PLAYER_COMMAND (the command that runs the
# player, quoted for bash, so that a step can run it again) and WORKDIR, and
# find ovgrab and xdotool (through the function below) on PATH, and the
# functions await_line and key_until_closed below.
# What each step printed goes to LOG.
# Exit status: the player's; 90 when a step failed (LOG says which), 91
# when the player had to be killed after the time limit.
set -u
script=$1 out=$2 err=$3 log=$4
shift 5
steps=$(sed -n 's/^--! step //p' "$script")
scale=${ORVELLA_TEST_TIME_SCALE:-1}
# key_until_closed TITLE KEY: a step's way to answer a dialog. A key sent
# while a busy machine still builds the dialog can be lost, so the key goes
# again until the window is gone (only for keys that close it).
key_until_closed() {
  local title=$1 key=$2 id
  xdotool search --sync --onlyvisible --name "$title" >/dev/null || return 1
  for _ in $(seq $((25 * ${ORVELLA_TEST_TIME_SCALE:-1}))); do
    id=$(xdotool search --onlyvisible --name "$title" | head -n 1)
    [[ -z $id ]] && return 0
    xdotool windowfocus --sync "$id" key "$key" 2>/dev/null
    sleep 1
  done
  return 1
}
export -f key_until_closed
# await_line PATTERN [COUNT]: a step's way to wait for the script to reach a
# point: until COUNT lines (1 by default) of the player's output match
# PATTERN (grep's). Fails when the player ended without them. Whether the
# player runs is asked before its output is read, so that a line printed
# just before the end is read after it: a player that prints its last line
# and ends between the two must not fail the step.
await_line() {
  local pattern=$1 count=${2:-1} seen ended=0
  while :; do
    kill -0 "$PLAYER_PID" 2>/dev/null || ended=1
    seen=$(grep -c -- "$pattern" "$PLAYER_OUTPUT" 2>/dev/null)
    ((${seen:-0} >= count)) && return 0
    ((ended)) && return 1
    sleep 0.02
  done
}
export -f await_line
# xdotool: the system's, run again when its search met a window that went
# away while it looked at it (a dialog that closes as the next step looks
# for the next window): Xlib's default handler then ends xdotool at the
# BadWindow of a look-up request (GetWindowAttributes, QueryTree,
# GetProperty), before any command chained after the search acted.
xdotool() {
  local err status
  err=$(mktemp)
  for _ in $(seq 5); do
    command xdotool "$@" 2>"$err"
    status=$?
    [[ $status != 0 && $1 == search ]] && grep -q BadWindow "$err" &&
      grep -qE 'Major opcode of failed request: +(3|15|20) ' "$err" || break
  done
  cat "$err" >&2
  rm -f "$err"
  return "$status"
}
export -f xdotool
# In a process group of its own, so that a failed step can stop the player
# itself and not only the wrappers it runs under.
setsid "$@" >"$out" 2>"$err" &
export PLAYER_PID=$! PLAYER_OUTPUT=$out
printf -v PLAYER_COMMAND '%q ' "$@"
export PLAYER_COMMAND
: >"$log"
failed=0
while IFS= read -r step || [[ -n $step ]]; do
  echo "step: $step" >>"$log"
  if ! timeout $((60 * scale)) bash -c "$step" >>"$log" 2>&1; then
    echo "step failed" >>"$log"
    failed=1
    break
  fi
done <<<"$steps"
# A failed step may leave the player waiting for input that never comes.
# The first break only asks the script to stop; a requester still open
# never lets it, the second one ends the player.
if [[ $failed == 1 ]]; then
  kill -- -"$PLAYER_PID" 2>/dev/null
  sleep 2
  kill -- -"$PLAYER_PID" 2>/dev/null
fi
# By the clock: on a busy machine each look takes longer than its sleep.
end=$((SECONDS + 100 * scale))
while ((SECONDS < end)); do
  kill -0 "$PLAYER_PID" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$PLAYER_PID" 2>/dev/null; then
  kill -9 -- -"$PLAYER_PID"
  wait "$PLAYER_PID"
  echo "the player did not end" >>"$log"
  exit 91
fi
wait "$PLAYER_PID"
status=$?
[[ $failed == 1 ]] && exit 90
exit $status
