#!/usr/bin/env bash
# Lints the manual page: man_page.sh PAGE VERSION
# groff reports every warning it knows (-ww) yet exits 0 on them, so any
# diagnostic at all fails the test. The title line must carry the project's
# version, which lives in CMakeLists.txt. PAGE may be gzip-compressed, as it
# is installed.
set -u
page=$1 version=$2
failed=0
if [[ $page == *.gz ]]; then
  tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT
  gzip -dc "$page" > "$tmp/page" || exit 1
  page=$tmp/page
fi

diagnostics=$(LC_ALL=C.UTF-8 groff -ww -z -Tutf8 -man "$page" 2>&1)
if [ $? -ne 0 ] || [ -n "$diagnostics" ]; then
  echo "groff -ww on $page:"; echo "$diagnostics"; failed=1
fi

title=$(grep -m1 '^\.TH ' "$page")
case $title in
  *"\"gridsim $version\""*) ;;
  *) echo "title line '$title' does not name gridsim $version"; failed=1 ;;
esac
exit $failed
