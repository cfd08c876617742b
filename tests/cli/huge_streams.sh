#!/usr/bin/env bash
# Streams far larger than memory or than 32-bit counters, piped from
# generators, with the answer and the peak memory checked:
#   huge_streams.sh BINARY
set -u
binary=$1
tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT
failed=0
mib=$((1024 * 1024))

# report NAME EXPECTED_OUT MAX_RSS_MIB STATUS START: checks the run that
# wrote $tmp/out, $tmp/err and $tmp/rss: standard output, empty standard
# error, exit status 0 and peak resident memory.
report() {
  local name=$1 expected=$2 max_rss=$3 status=$4 start=$5 end=$EPOCHREALTIME
  local rss_kib
  rss_kib=$(tail -1 "$tmp/rss")
  local seconds
  seconds=$(awk -v a="${start/./}" -v b="${end/./}" 'BEGIN {printf "%.1f", (b - a) / 1e6}')
  if [ "$status" != 0 ] || [ "$(cat "$tmp/out")" != "$expected" ] || [ -s "$tmp/err" ] ||
     [ "$rss_kib" -gt $((max_rss * 1024)) ]; then
    echo "FAIL $name: status $status, out [$(cat "$tmp/out")], err [$(cat "$tmp/err")], peak ${rss_kib} KiB"
    echo "     expected out [$expected], at most $max_rss MiB"
    failed=1
  else
    echo "ok   $name: $expected in ${seconds}s, peak $((rss_kib / 1024)) MiB"
  fi
}

# run NAME EXPECTED_OUT MAX_RSS_MIB GENERATOR...: the binary on the
# generator's output through a pipe.
run() {
  local name=$1 expected=$2 max_rss=$3
  shift 3
  local start=$EPOCHREALTIME
  "$@" | /usr/bin/time -o "$tmp/rss" -f '%M' "$binary" > "$tmp/out" 2> "$tmp/err"
  report "$name" "$expected" "$max_rss" "${PIPESTATUS[1]}" "$start"
}

# run_file NAME EXPECTED_OUT MAX_RSS_MIB GENERATOR...: the same from a
# regular file; a first line the shell reads off leaves the descriptor's
# offset past it.
run_file() {
  local name=$1 expected=$2 max_rss=$3
  shift 3
  { echo "a line before the grids"; "$@"; } > "$tmp/input"
  local start=$EPOCHREALTIME
  (IFS= read -r _ && exec /usr/bin/time -o "$tmp/rss" -f '%M' "$binary") < "$tmp/input" > "$tmp/out" 2> "$tmp/err"
  report "$name, from a file" "$expected" "$max_rss" $? "$start"
  rm -f "$tmp/input"
}

# 2.2 million cells of 1001 digits each: 2.2 GB (over 2^31 bytes) of first
# grid, stored in 2.2 MB.
first_grid_over_2gib() {
  echo "1 2200000"
  yes "$(printf '%01001d' 1)" | head -c $((2200000 * 1002))
  yes 1 | head -c $((2200000 * 2))
}
run "first grid of more than 2^31 bytes, from a pipe" 100.00 24 first_grid_over_2gib

zeros_100mib() { head -c $((100 * mib)) /dev/zero | tr '\0' '0'; }
token_of_100mib() { printf '1 2 '; zeros_100mib; printf '7 5\n7 '; zeros_100mib; printf '6\n'; }
run "a token of 100 MiB of digits" 50.00 16 token_of_100mib
run_file "a token of 100 MiB of digits" 50.00 16 token_of_100mib

overflowing_100mib() { printf '1 1 2147483647 '; head -c $((100 * mib)) /dev/zero | tr '\0' '9'; printf ' 5\n'; }
run "100 MiB of nonzero digits clamp to the limit" 100.00 16 overflowing_100mib

blanks_100mib() { printf '1 2 5'; head -c $((100 * mib)) /dev/zero | tr '\0' ' '; printf '6 5\n\r\t'; head -c $((50 * mib)) /dev/zero | tr '\0' '\n'; printf '6'; }
run "100 MiB of whitespace between two cells" 100.00 16 blanks_100mib
run_file "100 MiB of whitespace between two cells" 100.00 16 blanks_100mib

# A million int32 cells of random values, never 0, the second grid equal
# to the first but at every fourth cell; then a stray "x" in the second
# grid at its cell 500000 (the rest of it is 0), or a clamp in the first
# at its cell 300000 (the rest of both is 0).
random_cells() {
  awk -v damage="$1" 'BEGIN {
    srand(2026); print "1000 1000"
    for (i = 0; i < 1000000; i++) { a[i] = 1 + int(rand() * 2147483646); if (rand() < 0.5) a[i] = -a[i] }
    for (i = 0; i < 1000000; i++) printf "%s%d%s", (damage == "clamp" && i == 300000 ? "99999999999 " : ""), a[i], i % 17 ? " " : "\n"
    for (i = 0; i < 1000000; i++) printf "%s%d%s", (damage == "stray" && i == 500000 ? "x " : ""), a[i] + (i % 4 == 0), i % 13 ? " " : "\n"
  }'
}
run_file "a million int32 cells" 75.00 24 random_cells none
run_file "a million int32 cells, a stray byte in the second grid" 37.50 24 random_cells stray
run_file "a million int32 cells, a clamp in the first grid" 70.00 24 random_cells clamp
# Four million 0/1 cells, the second grid's every fifth flipped, in CRLF
# lines: one thread reads them, from the file as from the pipe.
random_bits() {
  awk 'BEGIN {
    srand(7); print "2000 2000"
    for (i = 0; i < 4000000; i++) { a[i] = rand() < 0.5; printf "%d%s", a[i], i % 2000 == 1999 ? "\r\n" : " " }
    for (i = 0; i < 4000000; i++) printf "%d%s", (i % 5 == 0) ? 1 - a[i] : a[i], i % 2000 == 1999 ? "\r\n" : " "
  }'
}
run_file "four million 0/1 cells" 80.00 8 random_bits

# The first grid widened after 20 million cells of one bit or one byte: in
# place, so the peak is the 80 MB (76.3 MiB) of wide cells and a few MiB
# more (whole 2 MiB units, the program), not the
# narrow and the wide copies side by side.
bits_widened_last() { echo "1 20000000"; yes 0 | head -n 19999999; echo 1000; }
run "20 million 0/1 cells widened at the last one, in place" 100.00 82 bits_widened_last
bytes_widened_last() { echo "1 20000000"; yes 2 | head -n 19999999; echo 1000; }
run "20 million one-byte cells widened at the last one, in place" 0.00 82 bytes_widened_last
# 100 million 0/1 cells are kept in 12.5 MB.
bits_kept() { echo "1 100000000"; yes 1 | head -n 100000000; yes 1 | head -n 100000000; }
run "100 million 0/1 cells, one bit each" 100.00 16 bits_kept
# 20 million cells of small values are kept in 20 MB, one byte each, not the
# 80 MB of int32s.
bytes_kept() { echo "1 20000000"; yes -- -7 | head -n 20000000; yes 99 | head -n 20000000; }
run "20 million small cells, one byte each" 0.00 24 bytes_kept

# run_out_of_memory NAME LIMIT_MIB: runs the binary under a virtual memory
# limit on the generator given as the remaining words; it must say so, exit
# 1 and write nothing on standard output.
run_out_of_memory() {
  local name=$1 limit=$2
  shift 2
  "$@" | (ulimit -v $((limit * 1024)) && exec "$binary") > "$tmp/out" 2> "$tmp/err"
  local status=${PIPESTATUS[1]}
  if [ "$status" != 1 ] || [ -s "$tmp/out" ] || [ "$(cat "$tmp/err")" != "gridsim: out of memory" ]; then
    echo "FAIL $name: status $status, out [$(cat "$tmp/out")], err [$(cat "$tmp/err")]"
    echo "     expected status 1, no output, err [gridsim: out of memory]"
    failed=1
  else
    echo "ok   $name"
  fi
}
growing_past_the_limit() { echo "1 100000000"; yes 2 | head -n 100000000; }
run_out_of_memory "the first grid grows past a 64 MiB limit" 64 growing_past_the_limit
bits_widening_past_the_limit() { echo "1 30000000"; yes 0 | head -n 20000000; echo -129; yes 0 | head -n 9999999; }
run_out_of_memory "0/1 cells widen past a 64 MiB limit" 64 bits_widening_past_the_limit
bytes_widening_past_the_limit() { echo "1 30000000"; yes 2 | head -n 20000000; echo -129; yes 0 | head -n 9999999; }
run_out_of_memory "one-byte cells widen past a 64 MiB limit" 64 bytes_widening_past_the_limit

declared_maximum() { printf '2147483647 2147483647 1 2 3\n'; }
run "a declared 2147483647 x 2147483647 grid" 100.00 8 declared_maximum

exit $failed
