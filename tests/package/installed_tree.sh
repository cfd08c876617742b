#!/usr/bin/env bash
# Checks an installed tree: installed_tree.sh ROOT VERSION [EMULATOR...]
# ROOT/bin/gridsim must run every shipped example under ROOT/share/doc to its
# expected output, and ROOT/share/man/man1/gridsim.1.gz must render cleanly,
# name VERSION and show what its examples really print. A binary for another
# machine runs under EMULATOR (qemu-user with its options).
# Used on `cmake --install --prefix` (the install.tree test) and on the Debian package
# unpacked with dpkg -x (.ci/run, ROOT is the scratch root's usr/).
set -u
root=$1 version=$2
shift 2
here=$(dirname "$0")
failed=0

for file in bin/gridsim share/man/man1/gridsim.1.gz share/doc/gridsim/copyright share/doc/gridsim/changelog.gz; do
  [ -f "$root/$file" ] || { echo "missing: $root/$file"; failed=1; }
done
[ $failed -eq 0 ] || exit 1

# The program as the examples call it: ROOT/bin/gridsim, or that under EMULATOR.
bin=$root/bin
if [ $# -gt 0 ]; then
  tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT
  bin=$tmp
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$*" "$root/bin/gridsim" > "$bin/gridsim"
  chmod +x "$bin/gridsim"
fi

"$here/../cli/man_page.sh" "$root/share/man/man1/gridsim.1.gz" "$version" || failed=1
"$here/../cli/man_examples.sh" "$root" "$bin" || failed=1

examples=("$root"/share/doc/gridsim/examples/*.in)
[ -f "${examples[0]}" ] || { echo "no examples under $root/share/doc/gridsim/examples"; exit 1; }
for example in "${examples[@]}"; do
  "$here/../cli/run_case.sh" "$bin/gridsim" "${example%.in}" || { echo "failed: $example"; failed=1; }
done
exit $failed
