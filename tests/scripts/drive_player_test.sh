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

# A search that meets a window going away while it looks at it: a
# stand-in for xdotool fails the first time as xdotool does then, and
# answers the second time.
mkdir "$work/xdo"
cat >"$work/xdo/xdotool" <<EOF
#!/usr/bin/env bash
if [[ ! -e "$work/looked" ]]; then
  touch "$work/looked"
  printf 'X Error of failed request:  BadWindow (invalid Window parameter)\n' >&2
  printf '  Major opcode of failed request:  3 (X_GetWindowAttributes)\n' >&2
  exit 1
fi
echo "\$*"
EOF
chmod +x "$work/xdo/xdotool"
PATH=$work/xdo:$PATH drive "a search meets a window that goes away" 0 \
  '[[ $(xdotool search --onlyvisible --name Word) == "search --onlyvisible --name Word" ]]' bash -c 'sleep 1'
rm -f "$work/looked"
PATH=$work/xdo:$PATH drive "another command that fails is not run again" 90 'xdotool key a' bash -c 'sleep 1'

((failures == 0))
