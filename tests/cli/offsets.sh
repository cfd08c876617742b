#!/usr/bin/env bash
# Where a seekable standard input is left: just past the last cell of the
# second grid, so that `{ gridsim; gridsim; } < file` reads two pairs of
# grids, small and large: offsets.sh BINARY
set -u
binary=$1
tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT
failed=0

# grids ROWS COLS AGREE: a pair of int32 grids whose second agrees with the
# first at every AGREE-th cell, no line break after the last cell.
grids() {
  awk -v n="$1" -v m="$2" -v every="$3" 'BEGIN {
    printf "%d %d\n", n, m
    for (g = 0; g < 2; ++g)
      for (k = 0; k < n * m; ++k) {
        v = 100000 + 7 * k
        if (g == 1 && k % every != 0) v = -v
        printf "%d%s", v, (k == n * m - 1 && g == 1) ? "" : (k % m == m - 1 ? "\n" : " ")
      }
  }'
}

# check NAME EXPECTED: runs gridsim twice and wc -c on $tmp/in, one after
# another on one descriptor.
check() {
  local got
  got=$({ "$binary"; echo; "$binary"; echo; wc -c | tr -d ' '; } < "$tmp/in" 2>&1)
  if [ "$got" != "$2" ]; then
    echo "FAIL $1: got"; echo "$got"; echo "     expected"; echo "$2"
    failed=1
  else
    echo "ok   $1"
  fi
}

{ grids 3 3 2; printf '\n'; grids 2 2 1; printf '\n'; } > "$tmp/in"
check "two small pairs" "$(printf '55.56\n100.00\n1')"

{ grids 3 3 3; printf ' 7'; } > "$tmp/in"
check "a small pair, then a number that is not a size of the next" \
  "$(printf '33.33\ngridsim: the number of columns is missing: input ended before it\n\n0')"

# A refused size leaves the offset where a stream's `>> n >> m` leaves it:
# the columns are read after rows below 1 too, unless the rows failed to
# read. Each row: what follows a pair, the message, the bytes left.
rows="the number of rows"
columns="the number of columns"
while IFS='|' read -r name tail message left; do
  { grids 2 2 1; printf '\n%b' "$tail"; } > "$tmp/in"
  check "a small pair, then $name" "$(printf '100.00\ngridsim: %s\n\n%s' "$message" "$left")"
done <<EOF
rows below 1, valid columns|0 5 1 2 3|$rows is 0; it must be at least 1|6
rows below 1, columns not a number|0 x 1 2|$rows is 0; it must be at least 1|5
rows below 1, columns out of range|-3 99999999999 7|$rows is -3; it must be at least 1|2
rows below 1, columns missing|0 \\n|$rows is 0; it must be at least 1|0
columns below 1|4 0 1 2|$columns is 0; it must be at least 1|4
columns not a number|4 y 2|$columns is not a decimal integer|3
columns out of range|4 -3000000000 2|$columns is outside the signed 32-bit range|2
columns missing|4 \\n|$columns is missing: input ended before it|0
rows not a number, the columns left unread|x 5|$rows is not a decimal integer|3
rows out of range, the columns left unread|3000000000 5|$rows is outside the signed 32-bit range|2
rows missing|\\n \\n|$rows is missing: input ended before it|0
EOF

# 12 MB a pair: many blocks of reading past the end of the first pair, by
# default and on one core.
{ grids 1000 1000 4; printf '\n'; grids 1000 1000 2; printf '\n\n\n'; } > "$tmp/in"
check "two pairs of 12 MB" "$(printf '25.00\n50.00\n3')"
if command -v taskset > /dev/null && taskset -c 0 true 2> /dev/null; then
  got=$({ taskset -c 0 "$binary"; echo; taskset -c 0 "$binary"; echo; wc -c | tr -d ' '; } < "$tmp/in" 2>&1)
  if [ "$got" != "$(printf '25.00\n50.00\n3')" ]; then
    echo "FAIL two large pairs on one core: got"; echo "$got"; failed=1
  else
    echo "ok   two large pairs on one core"
  fi
fi

# A pipe cannot give back what was read past the grids: the second run
# gets what is left of the block, or nothing.
{ grids 3 3 2; printf '\n'; grids 2 2 1; } > "$tmp/in"
got=$(cat "$tmp/in" | { "$binary"; echo; "$binary" 2>&1; })
case $got in
  "55.56"$'\n'*) echo "ok   a pipe: the first pair" ;;
  *) echo "FAIL a pipe: got $got"; failed=1 ;;
esac
exit $failed
