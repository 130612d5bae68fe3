#!/usr/bin/env bash
# stop_load.sh MIB SIGNAL [MIB...]: the step of a load script that stops its
# load. Waits until the script has said "loading" and the player holds MIB
# mebibytes (it is writing the picture), sends SIGNAL (TERM, or INT as
# Ctrl+C does), and fails unless the player is gone within a second (and
# the time the machine kept it from a processor meanwhile) without having
# finished the load, writing no more than a little of it after the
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
# The looks below are to come on time: a busy machine held them off for a
# second at times, while the player went on to the end of its load. They
# run ahead of other work where the system lets them (the processes they
# start do not), and start no process of their own.
chrt --reset-on-fork -f -p 1 $$ >/dev/null 2>&1
exec {never}<> <(:)
nap() { read -r -t 0.01 -u "$never"; }
now_us() { now=${EPOCHREALTIME/./}; }
# look: the player's state letter and resident mebibytes into `state` and
# `held` (state empty once it is gone).
look() {
  state= held=0
  local key value rest
  while read -r key value rest; do
    case $key in
      State:) state=$value ;;
      VmRSS:) held=$((value / 1024)) && break ;;
    esac
  done 2>/dev/null <"/proc/$player/status"
}
# Gone: no process, or one that only waits for its parent to reap it.
alive() { [[ -n $state && $state != Z ]]; }
# waited PID: how long the process waited for a processor while it could
# run (the kernel's count, in nanoseconds) into `delay`: a busy machine holds
# the player, the X server it waits for and these looks off the processors
# for that long, which is the machine's time, not the player's.
waited() {
  local ran rest
  read -r ran delay rest 2>/dev/null <"/proc/$1/schedstat" || delay=0
}

# stop_run MIB: stops the run of PLAYER_PID at MIB.
stop_run() {
  local mib=$1 player state held now delay
  await_line '^loading' || return 1
  player=$(pgrep -s "$PLAYER_PID" -x orvella | head -n 1)
  [[ -n $player ]] || return 1
  local end=$((SECONDS + 50))
  look
  until ((held >= mib)); do
    if ! alive || ((SECONDS >= end)); then
      echo "the load never held $mib MiB"
      return 1
    fi
    nap
    look
  done
  # A busy machine may let this look come only after the load ended.
  if grep -q '^loaded' "$PLAYER_OUTPUT"; then
    echo "the load ended before the moment of $mib MiB came"
    return 2
  fi
  local at most late=0 player_wait server_wait own_wait start
  waited "$player"
  player_wait=$delay
  waited "${ORVELLA_XVFB_PID:-0}"
  server_wait=$delay
  waited "$BASHPID"
  own_wait=$delay
  now_us
  start=$now
  kill -"$signal" "$player"
  # What it holds from the signal on: this look itself may come late.
  look
  at=$held most=$held
  while alive; do
    ((held > most)) && most=$held
    # Read while the process runs: its count goes with it.
    waited "$player"
    if ((delay > 0)); then
      late=$((delay - player_wait))
      waited "${ORVELLA_XVFB_PID:-0}"
      late=$((late + delay - server_wait))
      # These looks wait their turn as well, and may see it gone late.
      waited "$BASHPID"
      ((delay - own_wait > late)) && late=$((delay - own_wait))
      late=$((late / 1000000))
    fi
    now_us
    ((now - start > 30000000)) && break
    nap
    look
  done
  now_us
  local took=$(((now - start) / 1000))
  echo "stopped at $at MiB: gone after $took ms, $late ms of them waiting for a processor; it held $((most - at)) MiB more"
  if grep -q '^loaded' "$PLAYER_OUTPUT"; then
    echo "the load ended before the stop"
    # Quickly: it was ending as the signal came.
    ((took < limit + late)) && return 2
    return 1
  fi
  if [[ -n $growth ]] && ((most - at > growth)); then
    echo "it went on writing after the stop"
    return 1
  fi
  ((took < limit + late))
}

# The runs of the test so far, one a line. A moment the load ended at (a
# busy machine may hold these looks off for a while) is tried again in a
# new run, four times at most.
runs=$WORKDIR/stopped_runs
for mib in "${moments[@]}"; do
  for try in 1 2 3 4 5; do
    n=$(($(cat "$runs" 2>/dev/null | wc -l) + 1))
    echo "$mib" >>"$runs"
    if ((n > 1)); then
      # A run of its own, in a session of its own as the driver's.
      export PLAYER_OUTPUT=$WORKDIR/run$n.out
      setsid bash -c "exec $PLAYER_COMMAND" >"$PLAYER_OUTPUT" 2>"$WORKDIR/run$n.err" &
      export PLAYER_PID=$!
    fi
    stop_run "$mib"
    stopped=$?
    ((n > 1)) || { ((stopped == 0)) && break || exit 1; }
    ((stopped == 0)) || kill -- -"$PLAYER_PID" 2>/dev/null
    wait "$PLAYER_PID"
    status=$?
    if ((stopped == 0)) && { ((status != 0)) || [[ -s $WORKDIR/run$n.err ]]; }; then
      echo "run $n ended with status $status:"
      cat "$WORKDIR/run$n.err"
      exit 1
    fi
    ((stopped == 2 && try < 5)) && continue
    ((stopped == 0)) || exit 1
    break
  done
done
