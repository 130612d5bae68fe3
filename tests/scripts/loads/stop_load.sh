#!/usr/bin/env bash
# stop_load.sh MIB SIGNAL: the step of a load script that stops its load.
# Waits until the script has said "loading" and the player holds MIB
# mebibytes (it is writing the picture), sends SIGNAL (TERM, or INT as
# Ctrl+C does), and fails unless the player is gone within a second without
# having finished the load.
set -u
mib=$1 signal=$2
await_line '^loading' || exit 1
player=$(pgrep -s "$PLAYER_PID" -x orvella | head -n 1)
[[ -n $player ]] || exit 1
# Gone: no process, or one that only waits for its parent to reap it.
alive() { [[ -r /proc/$player/status ]] && ! grep -q '^State:.*Z' "/proc/$player/status" 2>/dev/null; }
resident() { awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$player/status" 2>/dev/null; }
end=$((SECONDS + 50))
until (($(resident || echo 0) >= mib)); do
  if ! alive || ((SECONDS >= end)); then
    echo "the load never held $mib MiB"
    exit 1
  fi
  sleep 0.01
done
echo "stopped at $(resident) MiB"
# Under the sanitizers a free marks every byte it gives back, the picture
# half loaded among them: for gigabytes that alone takes seconds, while the
# stop is as quick (the load took minutes to end there).
limit=1000
[[ -n ${ORVELLA_SANITIZED:-} ]] && limit=10000
kill -"$signal" "$player"
start=$(date +%s%N)
while alive && (($(date +%s%N) - start < 2 * limit * 1000000)); do sleep 0.01; done
took=$((($(date +%s%N) - start) / 1000000))
echo "gone after $took ms"
if grep -q '^loaded' "$PLAYER_OUTPUT"; then
  echo "the load ended before the stop"
  exit 1
fi
((took < limit))
