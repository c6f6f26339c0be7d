#!/usr/bin/env bash
# Tests the Debian packages as a user meets them, as root:
#
#   packaging/debian/test_debs.sh <folder with the .deb files>
#
# 1. lintian finds no error in any of them;
# 2. in a throwaway Debian 12 root (debootstrap, minbase) they install,
#    their programs work as the manual pages show, and they remove without
#    leaving a file behind (check_installed.sh runs inside the root).
# The root and its mounts are gone when the script ends, also on failure.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 <deb-folder>" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
debs=$(cd "$1" && pwd)
shopt -s nullglob
packages=("$debs"/*.deb)
[ ${#packages[@]} -gt 0 ] || { echo "test_debs: no .deb in $debs" >&2; exit 1; }

echo "== lintian"
# Errors fail; warnings and notes are shown.
lintian --fail-on error --tag-display-limit 0 "${packages[@]}"
echo "PASS lintian: no error in ${#packages[@]} packages"

# shellcheck source=../../scripts/lib/throwaway_root.sh
source "$here/../../scripts/lib/throwaway_root.sh"
echo "== throwaway Debian root"
root_dir=$(mktemp -d /var/tmp/tarvo-debs-root.XXXXXX)
trap 'troot_remove "$root_dir"' EXIT
troot_create "$root_dir"
troot_mount "$root_dir"

mkdir -p "$root_dir/tmp/debs"
cp "${packages[@]}" "$root_dir/tmp/debs/"
cp "$here/check_installed.sh" "$here/../../scripts/lib/devserver.sh" "$root_dir/tmp/"
echo "== install, run, remove"
troot_run "$root_dir" bash /tmp/check_installed.sh /tmp/debs
