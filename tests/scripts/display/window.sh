#!/usr/bin/env bash
# window.sh NAME CHECK...: waits (5 seconds at most) until the top-level
# window titled NAME passes every check, as the X server and the window
# manager see it. Checks:
#   geometry X Y W H   the drawing area's position on the screen and size
#   prop REGEX         a line of xprop matches
#   gone               no window has that title
# Prints what it saw when the time is up, and fails.
set -u
name=$1
shift
check() {
  local info props
  if [[ $1 == gone ]]; then
    ! xwininfo -name "$name" >/dev/null 2>&1
    return
  fi
  info=$(xwininfo -name "$name" 2>&1) || return 1
  while (($#)); do
    case $1 in
      geometry)
        grep -q "Absolute upper-left X:  $2\$" <<<"$info" && grep -q "Absolute upper-left Y:  $3\$" <<<"$info" &&
          grep -q "Width: $4\$" <<<"$info" && grep -q "Height: $5\$" <<<"$info" || return 1
        shift 5
        ;;
      prop)
        props=$(xprop -name "$name" 2>&1) || return 1
        grep -qE "$2" <<<"$props" || return 1
        shift 2
        ;;
      *) echo "unknown check $1"; exit 2 ;;
    esac
  done
}
for _ in $(seq 250); do
  check "$@" && exit 0
  sleep 0.02
done
echo "window \"$name\" fails: $*"
xwininfo -name "$name" 2>&1
xprop -name "$name" 2>&1 | grep -vE "_NET_WM_ICON|^\s+0x" | head -40
exit 1
