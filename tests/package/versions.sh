#!/usr/bin/env bash
# The release checklist where a version is written down:
#   versions.sh SOURCE_DIR VERSION
# Every package file name in the README, the manual's title and the top
# entry of debian/changelog must name VERSION, the project's.
set -u
source=$1 version=$2
failed=0

# gridsim_1.0.0_amd64.deb, gridsim-1.0.0-win64.zip: every one the README names.
mapfile -t named < <(grep -oE 'gridsim[_-][0-9]+\.[0-9]+\.[0-9]+[_-]' "$source/README.md" | sed -E 's/^gridsim[_-]//; s/[_-]$//')
[ ${#named[@]} -gt 0 ] || { echo "the README names no package file"; failed=1; }
for got in "${named[@]}"; do
  [ "$got" = "$version" ] || { echo "the README names a package of version $got, not $version"; failed=1; }
done

grep -qE "^\.TH GRIDSIM 1 [0-9-]+ \"gridsim $version\"" "$source/man/gridsim.1" ||
  { echo "the manual's title does not name gridsim $version"; failed=1; }
head -1 "$source/debian/changelog" | grep -qF "gridsim ($version) " ||
  { echo "debian/changelog's top entry is not version $version"; failed=1; }
exit $failed
