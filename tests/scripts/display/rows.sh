# check_rows K FIRST LAST LEFT RIGHT: rows FIRST to LAST of the window, at
# columns LEFT and RIGHT, show the colours the script's Rows() gives pattern K.
check_rows() {
  local k=$1 first=$2 last=$3 left=$4 right=$5 args=() y colour
  for ((y = first; y <= last; ++y)); do
    printf -v colour "%02X%02X%02X" $(((y * 7 + k * 50) & 255)) $(((y * 3 + k) & 255)) $(((y + k * 90) & 255))
    args+=(--pixel "$left,$y=$colour" --pixel "$right,$y=$colour")
  done
  ovgrab --name Orvella "${args[@]}"
}

# await_rows K FIRST LAST LEFT RIGHT: check_rows once the window being
# repainted shows the last ten of those rows (at most about five seconds).
await_rows() {
  local i
  for ((i = 0; i < 100; ++i)); do
    check_rows "$1" $(($3 - 9)) "$3" "$4" "$5" > /dev/null 2>&1 && break
    sleep 0.05
  done
  check_rows "$@"
}
