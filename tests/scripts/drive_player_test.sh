#!/usr/bin/env bash
# drive_player_test.sh DRIVER: the step driver against stand-ins for the
# player. A step that waits for a line must see it when the player prints
# it and ends at once, whatever moment the end falls on, and must fail soon
# when the player ended without it.
set -u
driver=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# drive NAME STATUS STEP PLAYER...: runs the driver with one step; the
# driver's exit status must be STATUS, within 20 seconds.
drive() {
  local name=$1 expected=$2 step=$3 status started
  shift 3
  printf -- '--! step %s\n' "$step" >"$work/script"
  started=$SECONDS
  (cd "$work" && bash "$driver" "$work/script" "$work/out" "$work/err" "$work/log" -- "$@")
  status=$?
  if ((status != expected || SECONDS - started > 20)); then
    echo "FAIL: $name: status $status after $((SECONDS - started)) s, expected $expected"
    sed 's/^/  /' "$work/log"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
  rm -f "$work/go" "$work/out" "$work/err" "$work/log"
}

# The step's first look at the output finds nothing, and while it looks
# the player prints the line and ends: a stand-in for grep, first on the
# step's PATH, lets the player go on and answers only when it is gone.
real_grep=$(type -P grep)
mkdir "$work/bin"
cat >"$work/bin/grep" <<EOF
#!/usr/bin/env bash
[[ -e "$work/go" ]] && exec "$real_grep" "\$@"
"$real_grep" "\$@" >"$work/grep.out"
status=\$?
touch "$work/go"
while kill -0 "\$PLAYER_PID" 2>/dev/null; do sleep 0.01; done
cat "$work/grep.out"
exit \$status
EOF
chmod +x "$work/bin/grep"
prints_when_told='until [[ -e go ]]; do sleep 0.01; done; echo written'
PATH=$work/bin:$PATH drive "the player prints its last line and ends while the step looks" 0 \
  'await_line "^written"' bash -c "$prints_when_told"

drive "the player ends without the line" 90 'await_line "^written"' bash -c 'echo other; exit 0'
drive "the line counted" 0 'await_line "^tick" 3 && ! await_line "^tick" 4' \
  bash -c 'for i in 1 2 3; do echo tick; sleep 0.1; done'

((failures == 0))
