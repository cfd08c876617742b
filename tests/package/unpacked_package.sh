#!/usr/bin/env bash
# Unpacks a package and runs what it installed on its own examples:
#   unpacked_package.sh PACKAGE ARCHITECTURE [EMULATOR...]
# PACKAGE is a .deb, which must be for ARCHITECTURE (dpkg's name: amd64,
# arm64, ...) and is checked as an installed tree (installed_tree.sh), or a
# Windows .zip (ARCHITECTURE win64), whose gridsim.exe must run each example
# to its expected output. EMULATOR runs a binary for another machine.
set -u
package=$1 architecture=$2
shift 2
here=$(dirname "$0")
tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/root" "$tmp/bin"

case $package in
*.deb)
  got=$(dpkg-deb --field "$package" Architecture)
  [ "$got" = "$architecture" ] || { echo "$package says architecture $got, not $architecture"; exit 1; }
  dpkg -x "$package" "$tmp/root"
  (cd "$tmp/root" && find . -type f | sort)
  exec "$here/installed_tree.sh" "$tmp/root/usr" "$(dpkg-deb --field "$package" Version)" "$@"
  ;;
*.zip)
  unzip -q "$package" -d "$tmp/root"
  (cd "$tmp/root" && find . -type f | sort)
  failed=0
  for file in gridsim.exe README.md LICENSE; do
    [ -f "$tmp/root/$file" ] || { echo "missing: $file"; failed=1; }
  done
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$*" "$tmp/root/gridsim.exe" > "$tmp/bin/gridsim"
  chmod +x "$tmp/bin/gridsim"
  examples=("$tmp/root"/examples/*.in)
  [ -f "${examples[0]}" ] || { echo "no examples in $package"; exit 1; }
  for example in "${examples[@]}"; do
    "$here/../cli/run_case.sh" "$tmp/bin/gridsim" "${example%.in}" || { echo "failed: $example"; failed=1; }
  done
  exit $failed
  ;;
*) echo "not a package: $package"; exit 1 ;;
esac
