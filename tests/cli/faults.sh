#!/usr/bin/env bash
# Faults of standard input and output, and streams that never end, against
# the real binary: faults.sh BINARY
set -u
binary=$1
tmp=$(mktemp -d) && trap 'exec 3>&- 2>/dev/null; rm -rf "$tmp"' EXIT
failed=0

# expect NAME STATUS STDOUT STDERR: compares with $tmp/status, out, err.
expect() {
  local name=$1 status=$2 out=$3 err=$4
  local got_status got_out got_err
  got_status=$(cat "$tmp/status") got_out=$(cat "$tmp/out") got_err=$(cat "$tmp/err")
  if [ "$got_status" != "$status" ] || [ "$got_out" != "$out" ] || [ "$got_err" != "$err" ]; then
    echo "FAIL $name: status $got_status, out [$got_out], err [$got_err]"
    echo "     expected status $status, out [$out], err [$err]"
    failed=1
  else
    echo "ok   $name"
  fi
}

printf '1 1 5 5\n' > "$tmp/one"

"$binary" <&- > "$tmp/out" 2> "$tmp/err"; echo $? > "$tmp/status"
expect "standard input closed" 1 "" "gridsim: cannot read standard input: Bad file descriptor"

"$binary" < / > "$tmp/out" 2> "$tmp/err"; echo $? > "$tmp/status"
expect "standard input is a directory" 1 "" "gridsim: cannot read standard input: Is a directory"

# A file whose read fails: another process's memory at address 0 (EIO).
if { exec 4< /proc/$$/mem; } 2> /dev/null; then
  exec 4<&-
  "$binary" < /proc/$$/mem > "$tmp/out" 2> "$tmp/err"; echo $? > "$tmp/status"
  expect "standard input fails to read" 1 "" "gridsim: cannot read standard input: Input/output error"
else
  echo "skip standard input fails to read: /proc/$$/mem cannot be opened here"
fi

"$binary" < "$tmp/one" > /dev/full 2> "$tmp/err"; echo $? > "$tmp/status"; : > "$tmp/out"
expect "standard output is /dev/full" 1 "" "gridsim: cannot write standard output: No space left on device"

# Standard error goes to a pipe, which the limit does not cover.
(ulimit -f 0 && exec "$binary" < "$tmp/one" > "$tmp/limited") 2>&1 | cat > "$tmp/err"
echo "${PIPESTATUS[0]}" > "$tmp/status"; : > "$tmp/out"
expect "standard output past the file size limit" 1 "" "gridsim: cannot write standard output: File too large"

"$binary" < "$tmp/one" >&- 2> "$tmp/err"; echo $? > "$tmp/status"; : > "$tmp/out"
expect "standard output closed" 1 "" "gridsim: cannot write standard output: Bad file descriptor"

# The reader is gone before the answer is written (the input arrives late).
{ sleep 0.5; cat "$tmp/one"; } | { "$binary" 2> "$tmp/err"; echo $? > "$tmp/status"; } | true
: > "$tmp/out"
expect "standard output is a closed pipe" 1 "" "gridsim: cannot write standard output: Broken pipe"

# Arguments are ignored.
"$binary" --help -x 7 < "$tmp/one" > "$tmp/out" 2> "$tmp/err"; echo $? > "$tmp/status"
expect "arguments are ignored" 0 "100.00" ""

# An endless stream after the last cell still ends with the answer.
{ cat "$tmp/one"; yes 7; } | timeout 10 "$binary" > "$tmp/out" 2> "$tmp/err"; echo "${PIPESTATUS[1]}" > "$tmp/status"
expect "endless stream after the last cell" 0 "100.00" ""

# The answer comes while standard input stays open with nothing more to read.
mkfifo "$tmp/fifo"
exec 3<> "$tmp/fifo"
printf '2 1 5 6\n5 7\n' >&3
timeout 10 "$binary" < "$tmp/fifo" > "$tmp/out" 2> "$tmp/err"; echo $? > "$tmp/status"
exec 3>&-
expect "standard input stays open after the last cell" 0 "50.00" ""

# A non-blocking standard input that is empty for a while is waited on, as
# a blocking one is: empty at first, between the grids, inside a number.
nonblocking() {
  perl -MFcntl -e 'my $f = fcntl(STDIN, F_GETFL, 0) or die; fcntl(STDIN, F_SETFL, $f | O_NONBLOCK) or die; exec @ARGV or die' -- "$@"
}
late() { sleep 0.3; printf '%s' "$1"; }
check_nonblocking() {
  { printf '%s' "$2"; late "$3"; } | nonblocking "$binary" > "$tmp/out" 2> "$tmp/err"; echo "${PIPESTATUS[1]}" > "$tmp/status"
  expect "a non-blocking pipe, empty $1" 0 "$4" ""
}
check_nonblocking "at first" "" "2 2 1 2 3 4 1 2 3 4" "100.00"
check_nonblocking "between the grids" "2 2 1 2 3 4" " 1 2 3 5" "75.00"
check_nonblocking "inside a number" "1 2 12" "34 5 1234 5" "100.00"

exit $failed
