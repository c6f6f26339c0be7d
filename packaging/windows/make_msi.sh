#!/usr/bin/env bash
# Builds the installer of tarvo from a folder of staged files (the client's
# folder as `cmake --install --component tarvo` lays it out).
#
#   packaging/windows/make_msi.sh <staged-dir> <version> <out.msi>
#
# The product is packaging/windows/tarvo.wxs; the list of files comes from
# the staged folder through wixl-heat, so the installer holds exactly what
# was staged.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: make_msi.sh <staged-dir> <version> <out.msi>" >&2
  exit 2
fi
staged=$1 version=$2 msi=$3
here=$(cd "$(dirname "$0")" && pwd)

for tool in wixl wixl-heat; do
  command -v "$tool" >/dev/null || {
    echo "make_msi.sh: $tool not found (apt-get install wixl)" >&2
    exit 2
  }
done
[ -f "$staged/tarvo.exe" ] || {
  echo "make_msi.sh: no tarvo.exe in $staged" >&2
  exit 2
}
# Windows Installer compares the first three fields, each within its range.
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "make_msi.sh: version $version is not major.minor.patch" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-msi.XXXXXX")
trap 'rm -rf "$work"' EXIT

# wixl finds a file's source relative to the list that names it, so the
# list sits beside a link to the staged folder.
ln -s "$(cd "$staged" && pwd)" "$work/staged"
# The client's own folder first, then its subfolders, so that its files
# share one directory entry.
(
  cd "$work/staged"
  find . -mindepth 1 -maxdepth 1 -type f | LC_ALL=C sort
  find . -mindepth 2 -type f | LC_ALL=C sort
) | sed 's|^\./||' |
  wixl-heat --var var.SourceDir --prefix '' --directory-ref INSTALLDIR \
    --component-group TarvoFiles --win64 >"$work/files.wxs"

wixl --arch x64 -D Version="$version" -D SourceDir=staged -D Win64=yes \
  -o "$work/tarvo.msi" "$here/tarvo.wxs" "$work/files.wxs"
mv "$work/tarvo.msi" "$msi"
