#!/usr/bin/env bash
# window.sh NAME CHECK...: waits (5 seconds at most) until a top-level
# window titled NAME passes every check, as the X server and the window
# manager see it (a full-screen display's backdrop display has a title of
# its own window's kind, so more than one window may carry NAME). Checks:
#   geometry X Y W H   the drawing area's position on the screen and size
#   size W H           the drawing area's size
#   prop REGEX         a line of xprop matches
#   gone               no window has that title
#   count N            exactly N windows have that title
# Prints what it saw when the time is up, and fails.
set -u
name=$1
shift
windows() {
  xwininfo -root -tree 2>/dev/null | sed -n "s/^ *\(0x[0-9a-f]*\) \"$name\": .*/\1/p"
}
check() {
  local id
  if [[ $1 == gone ]]; then
    [[ -z $(windows) ]]
    return
  fi
  if [[ $1 == count ]]; then
    [[ $(windows | wc -l) -eq $2 ]]
    return
  fi
  for id in $(windows); do
    check_window "$id" "$@" && return 0
  done
  return 1
}
check_window() {
  local info props id=$1
  shift
  info=$(xwininfo -id "$id" 2>&1) || return 1
  while (($#)); do
    case $1 in
      geometry)
        grep -q "Absolute upper-left X:  $2\$" <<<"$info" && grep -q "Absolute upper-left Y:  $3\$" <<<"$info" &&
          grep -q "Width: $4\$" <<<"$info" && grep -q "Height: $5\$" <<<"$info" || return 1
        shift 5
        ;;
      size)
        grep -q "Width: $2\$" <<<"$info" && grep -q "Height: $3\$" <<<"$info" || return 1
        shift 3
        ;;
      prop)
        props=$(xprop -id "$id" 2>&1) || return 1
        grep -qE "$2" <<<"$props" || return 1
        shift 2
        ;;
      *) echo "unknown check $1"; exit 2 ;;
    esac
  done
}
# Bounded by the clock, not by a count of tries: on a loaded machine one try
# can take long enough that a count outlasts the step's own time limit, and
# the step would be killed before it says what it saw.
deadline=$((SECONDS + 5 * ${ORVELLA_TEST_TIME_SCALE:-1}))
while ((SECONDS < deadline)); do
  check "$@" && exit 0
  sleep 0.02
done
echo "window \"$name\" fails: $*"
for id in $(windows); do
  xwininfo -id "$id" 2>&1
  xprop -id "$id" 2>&1 | grep -vE "_NET_WM_ICON|^\s+0x" | head -40
done
exit 1
