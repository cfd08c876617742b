#!/usr/bin/env bash
# Runs the manual's EXAMPLES against an installed tree:
#   man_examples.sh ROOT [BIN]
# Each `$ command` line of the rendered section runs, with BIN (by default
# ROOT/bin, which holds gridsim) first on PATH and the page's /usr paths
# moved under ROOT, and must print the lines shown after it (standard output
# and error together). The commands run in one shell, one after another, so
# `echo $?` sees the command before it.
set -u
root=$1 bin=${2:-$1/bin}
tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT

# Example lines are indented further than prose in the rendered page.
gzip -dc "$root/share/man/man1/gridsim.1.gz" | LC_ALL=C groff -man -Tascii -P-cbou 2>/dev/null |
  awk '/^EXAMPLES/ {on = 1; next} /^[A-Z][A-Z ]*$/ {on = 0} on' |
  sed -n 's/^              //p' > "$tmp/examples"

count=0
: > "$tmp/script"
while IFS= read -r line; do
  if [[ $line == '$ '* ]]; then
    count=$((count + 1))
    command=${line#'$ '}
    command=${command//\/usr\/share\/doc/$root/share/doc}
    printf '{ %s; } > "%s/got.%d" 2>&1; (exit $?)\n' "$command" "$tmp" "$count" >> "$tmp/script"
    printf '%s\n' "$command" > "$tmp/command.$count"
    : > "$tmp/expected.$count"
  elif [ "$count" -gt 0 ]; then
    printf '%s\n' "$line" >> "$tmp/expected.$count"
  fi
done < "$tmp/examples"
[ "$count" -gt 0 ] || { echo "no examples found in the manual page"; exit 1; }

PATH="$bin:$PATH" bash "$tmp/script"
failed=0
for ((k = 1; k <= count; k++)); do
  if [ "$(cat "$tmp/got.$k")" != "$(cat "$tmp/expected.$k")" ]; then
    echo "example: $(cat "$tmp/command.$k")"
    echo "printed:"; cat "$tmp/got.$k"; echo
    echo "the manual shows:"; cat "$tmp/expected.$k"
    failed=1
  fi
done
exit $failed
