#!/usr/bin/env bash
# The install.tree test: install_and_check.sh CMAKE BUILD_DIR PREFIX VERSION [EMULATOR...]
# Installs BUILD_DIR into a fresh PREFIX with `cmake --install`, then checks
# what it laid out with installed_tree.sh (EMULATOR runs a foreign binary).
set -eu
cmake=$1 build=$2 prefix=$3 version=$4
shift 4
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" > /dev/null
exec "$(dirname "$0")/installed_tree.sh" "$prefix" "$version" "$@"
