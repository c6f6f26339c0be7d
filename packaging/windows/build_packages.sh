#!/usr/bin/env bash
# Builds the Windows packages of tarvo from a Windows build tree (built, as
# the package-windows preset builds it):
#
#   packaging/windows/build_packages.sh <windows-build-dir> <out-dir>
#
#   <out-dir>/tarvo-<version>-x64.msi          the installer, into
#                                              Program Files\Ostrel\Tarvo
#   <out-dir>/tarvo-<version>-windows-x64.zip  the same files, in a folder
#                                              tarvo-<version>/
#
# The version is the project's, from the build tree's cache; the client in
# the tree must carry the same in its version resource.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: build_packages.sh <windows-build-dir> <out-dir>" >&2
  exit 2
fi
build=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)

die() { echo "build_packages.sh: $*" >&2; exit 1; }

command -v zip >/dev/null || die "zip not found (apt-get install zip)"
[ -f "$build/CMakeCache.txt" ] || die "$build is not a build tree"
[ -f "$build/bin/tarvo.exe" ] || die "$build has no bin/tarvo.exe: not a built Windows tree"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $build/CMakeCache.txt"

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT

staged=$work/tarvo-$version
cmake --install "$build" --prefix "$staged" --component tarvo >/dev/null

# cmake --install does not build: a client older than the tree's version
# would go out under the wrong number.
for exe in tarvo.exe pindel.exe; do
  [ -f "$staged/$exe" ] || die "the install left out $exe"
  carried=$("$here/exe_version.sh" "$staged/$exe" ProductVersion)
  [ "$carried" = "$version" ] ||
    die "$exe carries version $carried, the project is $version: rebuild $build"
done

msi=$out/tarvo-$version-x64.msi
archive=$out/tarvo-$version-windows-x64.zip
"$here/make_msi.sh" "$staged" "$version" "$msi"

# Written anew (zip would add to an old archive), its files in a fixed
# order.
rm -f "$archive"
(
  cd "$work"
  find "tarvo-$version" | LC_ALL=C sort | zip -q -X "$archive" -@
)

echo "$msi"
echo "$archive"
