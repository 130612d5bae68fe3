#!/usr/bin/env bash
# stop_load.sh MIB SIGNAL [MIB...]: the step of a load script that stops its
# load. Waits until the script has said "loading" and the player holds MIB
# mebibytes (it is writing the picture), sends SIGNAL (TERM, or INT as
# Ctrl+C does), and fails unless the player is gone within a second without
# having finished the load, writing no more than a little of it after the
# signal. Each MIB is a moment of a run of its own: the player the driver
# started while it runs the script, else the driver's command run anew (a
# step's environment reaches the script, which may take its work from it).
set -u
first=$1 signal=$2
shift 2
moments=("$first" "$@")
# Little: what a band of rows and a step of taking a picture's pages write
# (a few mebibytes, and 16), twice over.
# Under the sanitizers a free marks every byte it gives back, the picture
# half loaded among them: for gigabytes that alone takes seconds, while the
# stop is as quick (the load took minutes to end there). The marks are
# written in memory of their own, which grows as the picture goes.
limit=1000 growth=48
[[ -n ${ORVELLA_SANITIZED:-} ]] && limit=10000 growth=
# How long the process waited for a processor while it could run (the
# kernel's count, in nanoseconds): a busy machine holds the player, and the
# X server it waits for, off the processors for that long, which is the
# machine's time, not the player's.
waited() { awk '{ print $2 }' "/proc/$1/schedstat" 2>/dev/null || echo 0; }

# stop_run MIB: stops the run of PLAYER_PID at MIB.
stop_run() {
  local mib=$1 player
  await_line '^loading' || return 1
  player=$(pgrep -s "$PLAYER_PID" -x orvella | head -n 1)
  [[ -n $player ]] || return 1
  # Gone: no process, or one that only waits for its parent to reap it.
  alive() { [[ -r /proc/$player/status ]] && ! grep -q '^State:.*Z' "/proc/$player/status" 2>/dev/null; }
  resident() { awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$player/status" 2>/dev/null | grep . || echo 0; }
  local end=$((SECONDS + 50))
  until (($(resident) >= mib)); do
    if ! alive || ((SECONDS >= end)); then
      echo "the load never held $mib MiB"
      return 1
    fi
    sleep 0.01
  done
  local at most held late=0 player_wait server_wait start now took
  at=$(resident)
  most=$at
  echo "stopped at $at MiB"
  player_wait=$(waited "$player") server_wait=$(waited "${ORVELLA_XVFB_PID:-0}")
  kill -"$signal" "$player"
  start=$(date +%s%N)
  while alive; do
    held=$(resident)
    ((held > most)) && most=$held
    # Read while the process runs: its count goes with it.
    now=$(waited "$player")
    ((now > 0)) && late=$(((now - player_wait + $(waited "${ORVELLA_XVFB_PID:-0}") - server_wait) / 1000000))
    (($(date +%s%N) - start > 30000000000)) && break
    sleep 0.01
  done
  took=$((($(date +%s%N) - start) / 1000000))
  echo "gone after $took ms, $late ms of them waiting for a processor; it held $((most - at)) MiB more"
  if grep -q '^loaded' "$PLAYER_OUTPUT"; then
    echo "the load ended before the stop"
    return 1
  fi
  if [[ -n $growth ]] && ((most - at > growth)); then
    echo "it went on writing after the stop"
    return 1
  fi
  ((took < limit + late))
}

# The runs of the test so far, one a line.
runs=$WORKDIR/stopped_runs
for mib in "${moments[@]}"; do
  n=$(($(cat "$runs" 2>/dev/null | wc -l) + 1))
  echo "$mib" >>"$runs"
  if ((n == 1)); then
    stop_run "$mib" || exit 1
    continue
  fi
  # A run of its own, in a session of its own as the driver's.
  export PLAYER_OUTPUT=$WORKDIR/run$n.out
  setsid bash -c "exec $PLAYER_COMMAND" >"$PLAYER_OUTPUT" 2>"$WORKDIR/run$n.err" &
  export PLAYER_PID=$!
  stop_run "$mib"
  stopped=$?
  ((stopped == 0)) || kill -- -"$PLAYER_PID" 2>/dev/null
  wait "$PLAYER_PID"
  status=$?
  ((stopped == 0)) || exit 1
  if ((status != 0)) || [[ -s $WORKDIR/run$n.err ]]; then
    echo "run $n ended with status $status:"
    cat "$WORKDIR/run$n.err"
    exit 1
  fi
done
