#!/usr/bin/env bash
# Checks an installed tree: installed_tree.sh ROOT VERSION
# ROOT/bin/gridsim must run every shipped example under ROOT/share/doc to its
# expected output, and ROOT/share/man/man1/gridsim.1 must render cleanly,
# name VERSION and show what its examples really print.
# Used on `cmake --install --prefix` (the install.tree test) and on the Debian package
# unpacked with dpkg -x (.ci/run, ROOT is the scratch root's usr/).
set -u
root=$1 version=$2
here=$(dirname "$0")
failed=0

for file in bin/gridsim share/man/man1/gridsim.1; do
  [ -f "$root/$file" ] || { echo "missing: $root/$file"; failed=1; }
done
[ $failed -eq 0 ] || exit 1

"$here/man_page.sh" "$root/share/man/man1/gridsim.1" "$version" || failed=1
"$here/man_examples.sh" "$root" || failed=1

examples=("$root"/share/doc/gridsim/examples/*.in)
[ -f "${examples[0]}" ] || { echo "no examples under $root/share/doc/gridsim/examples"; exit 1; }
for example in "${examples[@]}"; do
  "$here/run_case.sh" "$root/bin/gridsim" "${example%.in}" || { echo "failed: $example"; failed=1; }
done
exit $failed
