#!/usr/bin/env bash
# Builds every package of the product into build/packages/:
#   tarvo-<version>-x64.msi            Windows installer
#   tarvo-<version>-windows-x64.zip    the same files, portable
#   tarvo_<version>_<arch>.deb, nlsprint_..., tarvo-devserver_...
# from two release builds without tests: build/package-linux (which also
# makes the tables and catalogs for the Windows build) and
# build/package-windows. Installs what it needs first (scripts/setup.sh).
# package-linux adds _FORTIFY_SOURCE to the compiler's own hardening (PIE,
# stack protector, RELRO); immediate binding (-z now) is left out, as in
# Debian's default flags, because a run of tarvo or nlsprint is mostly its
# start-up.
#
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh package

mkdir -p build/logs
build() {  # build <preset>
  local log=$root/build/logs/$1.log
  echo "package: building $1 (log $log)"
  if ! { cmake --preset "$1" && cmake --build --preset "$1"; } >"$log" 2>&1; then
    grep -E 'error|Error|FAILED' -A5 "$log" | head -n 60 >&2
    echo "package: the $1 build failed; the whole log is $log" >&2
    exit 1
  fi
}
build package-linux
build package-windows

out=build/packages
rm -rf "$out"
mkdir -p "$out"
echo "package: Debian packages"
bash packaging/debian/build_debs.sh build/package-linux "$out"
echo "package: Windows installer and zip"
bash packaging/windows/build_packages.sh build/package-windows "$out"

echo
echo "package: in $out:"
(cd "$out" && ls -l --time-style=+ -- * | awk '{ printf "  %9d  %s\n", $5, $NF }')
