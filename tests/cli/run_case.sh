#!/usr/bin/env bash
# Runs one whole-program case: run_case.sh BINARY STEM
# STEM.in goes to standard input; STEM.out, STEM.err and STEM.status hold the
# expected standard output (byte for byte), standard error and exit status
# (empty, empty and 0 when absent). The case runs twice: as written, and with
# its final newline removed (or one added), which must change nothing.
set -u
binary=$1 stem=$2
tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT

expected_status=0
[ -f "$stem.status" ] && expected_status=$(cat "$stem.status")
: > "$tmp/empty"
expected_out=$stem.out; [ -f "$expected_out" ] || expected_out=$tmp/empty
expected_err=$stem.err; [ -f "$expected_err" ] || expected_err=$tmp/empty

cp "$stem.in" "$tmp/as-written"
if [ "$(tail -c 1 "$stem.in" | od -An -c | tr -d ' ')" = '\n' ]; then
  head -c -1 "$stem.in" > "$tmp/newline-toggled"
else
  { cat "$stem.in"; echo; } > "$tmp/newline-toggled"
fi

failed=0
for variant in as-written newline-toggled; do
  "$binary" < "$tmp/$variant" > "$tmp/out" 2> "$tmp/err"
  status=$?
  if [ "$status" != "$expected_status" ]; then
    echo "$variant: exit status $status, expected $expected_status"; failed=1
  fi
  if ! cmp -s "$tmp/out" "$expected_out"; then
    echo "$variant: standard output differs:"; od -c "$tmp/out" | head -5; echo "expected:"; od -c "$expected_out" | head -5
    failed=1
  fi
  if ! cmp -s "$tmp/err" "$expected_err"; then
    echo "$variant: standard error differs:"; cat "$tmp/err"; echo "expected:"; cat "$expected_err"; failed=1
  fi
done
exit $failed
