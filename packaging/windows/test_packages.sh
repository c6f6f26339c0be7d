#!/usr/bin/env bash
# Tests the Windows packages of tarvo under Wine, in a throwaway prefix of
# its own: installs the MSI, checks the installed files against the zip and
# the client's version resource, runs the installed client against the
# development server and, with the server stopped, for its German message;
# then installs a newer package over it, tries the older one again,
# uninstalls, and checks what is left in Program Files.
#
#   packaging/windows/test_packages.sh <out-dir> <native-build-dir>
#
# <out-dir> holds what build_packages.sh made; <native-build-dir> a native
# build with bin/tarvo-devserver. Prints PASS or FAIL for each check and
# exits non-zero when any failed. Nothing outlives the script: the prefix,
# its wineserver with every Wine process of the prefix, and the server go at
# its end, also on failure.
#
# Needs wixl and msitools (the newer package and the MSI's tables), unzip,
# icoutils (the version resource) and localedef with the locale sources.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: test_packages.sh <out-dir> <native-build-dir>" >&2
  exit 2
fi
out=$1 native=$2
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
wine_run=$repo/scripts/wine_run.sh
wine_server=${TARVO_WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}

die() { echo "test_packages.sh: $*" >&2; exit 2; }

for tool in msiinfo unzip wrestool localedef iconv; do
  command -v "$tool" >/dev/null || die "$tool not found"
done
[ -x "$native/bin/tarvo-devserver" ] || die "no $native/bin/tarvo-devserver"
shopt -s nullglob
msis=("$out"/tarvo-*-x64.msi)
shopt -u nullglob
[ ${#msis[@]} -eq 1 ] || die "expected one tarvo-<version>-x64.msi in $out, found ${#msis[@]}"
msi=$(cd "$(dirname "${msis[0]}")" && pwd)/$(basename "${msis[0]}")
version=${msi##*/tarvo-}
version=${version%-x64.msi}
archive=$out/tarvo-$version-windows-x64.zip
[ -f "$archive" ] || die "no $archive beside $msi"
IFS=. read -r major minor patch <<<"$version"
newer=$major.$minor.$((patch + 1))

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-package-test.XXXXXX")
export TARVO_WINEPREFIX=$work/prefix
server_pid=

# Stops the server, then the prefix's wineserver, which takes every Wine
# process of the prefix with it, and waits until it has gone.
cleanup() {
  local status=$?
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ -d "$TARVO_WINEPREFIX" ]; then
    # -k fails when no server runs for the prefix, which is what it is for.
    WINEPREFIX=$TARVO_WINEPREFIX "$wine_server" -k 2>/dev/null || true
    if ! WINEPREFIX=$TARVO_WINEPREFIX timeout 30 "$wine_server" -w; then
      echo "test_packages.sh: the wineserver of $TARVO_WINEPREFIX did not stop" >&2
      status=1
    fi
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

checks=0 failed=0
pass() { checks=$((checks + 1)); echo "PASS: $1"; }
fail() { checks=$((checks + 1)); failed=$((failed + 1)); echo "FAIL: $1"; }
# check <description> <command...>: passes when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
  echo "test_packages.sh: $checks checks, $failed failed"
  if [ "$failed" -ne 0 ]; then exit 1; fi
  exit 0
}
# Ends the test early when a check has failed: what follows builds on it.
require() {
  if [ "$failed" -ne 0 ]; then
    echo "test_packages.sh: stopping, the checks after this depend on it" >&2
    finish
  fi
}

wine_path() { printf 'Z:%s' "${1//\//\\}"; }
run_wine() { "$wine_run" "$@" </dev/null; }
run_msiexec() {  # run_msiexec /i|/x <msi>: the exit status of a silent run
  local status=0
  run_wine msiexec "$1" "$(wine_path "$2")" /qn >/dev/null 2>&1 || status=$?
  [ "$status" -eq 0 ] || echo "  msiexec $1 $(basename "$2"): exit status $status"
  return "$status"
}

program_files=$TARVO_WINEPREFIX/drive_c/Program\ Files
install_dir=$program_files/Ostrel/Tarvo
server_dir=$program_files/Ostrel/Velmar
client='C:\Program Files\Ostrel\Tarvo\tarvo.exe'

# Prints the DisplayVersion of each installed product named tarvo.
installed_tarvo_versions() {
  run_wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
    tr -d '\r' |
    awk -v name_prefix='    DisplayName    REG_SZ    ' \
        -v version_prefix='    DisplayVersion    REG_SZ    ' '
      function flush() { if (name == "tarvo") print version; name = version = "" }
      /^HKEY_/ { flush() }
      index($0, name_prefix) == 1 { name = substr($0, length(name_prefix) + 1) }
      index($0, version_prefix) == 1 { version = substr($0, length(version_prefix) + 1) }
      END { flush() }'
}
installed_is() {  # installed_is <versions, one a line>
  local versions
  versions=$(installed_tarvo_versions) || return 1
  [ "$versions" = "$1" ] || { echo "  installed tarvo versions: [${versions//$'\n'/ }]"; return 1; }
}
# The rows of an MSI table (msiinfo writes CR LF lines); none when the
# package has no such table. Fails when the package cannot be read.
table_rows() {
  local tables
  tables=$(msiinfo tables "$1" | tr -d '\r') || return 1
  if grep -qx "$2" <<<"$tables"; then
    msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4
  fi
}
no_rows() {
  local rows
  rows=$(table_rows "$1" "$2") || return 1
  [ -z "$rows" ] || { echo "  $2: $rows"; return 1; }
}
product_version_is() {  # product_version_is <version>: the MSI's
  local properties
  properties=$(table_rows "$msi" Property) || return 1
  [ "$(awk -F '\t' '$1 == "ProductVersion" { print $2 }' <<<"$properties")" = "$1" ]
}
same_tree() {
  local differences
  differences=$(diff -rq "$1" "$2") || { sed 's/^/  /' <<<"$differences"; return 1; }
}
exe_version_is() {  # exe_version_is <exe> <name> <expected>
  local value
  value=$("$here/exe_version.sh" "$1" "$2") || return 1
  [ "$value" = "$3" ] || { echo "  $2 of $1: $value"; return 1; }
}
registry_key_absent() { ! run_wine reg query "$1" >/dev/null 2>&1; }

started=$SECONDS
echo "test_packages.sh: tarvo $version, $msi"

# The packages themselves.
unzip -q "$archive" -d "$work/zip"
staged=$work/zip/tarvo-$version
zip_is_one_folder() {
  [ "$(ls -A "$work/zip")" = "tarvo-$version" ] && [ -f "$staged/tarvo.exe" ]
}
check "the zip holds its files in tarvo-$version/ and nothing else" zip_is_one_folder
check "the MSI's ProductVersion is $version" product_version_is "$version"
check "the MSI writes no registry values" no_rows "$msi" Registry
check "the MSI changes no environment variables" no_rows "$msi" Environment
require

# Install.
check "msiexec /i $(basename "$msi") exits 0" run_msiexec /i "$msi"
require
expected=(tarvo.exe pindel.exe)
for cp in 850 1252 942 949 950 1381 37 819; do expected+=("CP$cp.UNI"); done
for lang in de en es fr ja ko pt_BR zh_CN zh_TW; do expected+=("$lang/tarvo.properties"); done
missing=()
for file in "${expected[@]}"; do
  [ -f "$install_dir/$file" ] || missing+=("$file")
done
check "Program Files\\Ostrel\\Tarvo holds the client, its tables and catalogs" \
  test ${#missing[@]} -eq 0
[ ${#missing[@]} -eq 0 ] || echo "  missing: ${missing[*]}"
check "the installed files are the zip's files" same_tree "$staged" "$install_dir"
for exe in tarvo.exe pindel.exe; do
  for field in ProductVersion FileVersion; do
    check "the installed $exe's $field is $version" \
      exe_version_is "$install_dir/$exe" "$field" "$version"
  done
done
check "the installed tarvo.exe's CompanyName is Ostrel" \
  exe_version_is "$install_dir/tarvo.exe" CompanyName Ostrel
check "one tarvo product is installed, $version" installed_is "$version"
check "no registry key HKLM\\Software\\Ostrel" registry_key_absent 'HKLM\Software\Ostrel'
check "no registry key HKCU\\Software\\Ostrel" registry_key_absent 'HKCU\Software\Ostrel'
require

# The management server's part, as its installation would leave it: the
# install directory (here the default one) with the key file, its registry
# value, and the user's port file.
mkdir -p "$server_dir/data" "$server_dir/log"
source "$here/../../scripts/lib/devserver.sh"
devserver_start "$native/bin/tarvo-devserver" "$server_dir/data/CLISocketKey.dat" \
  "$work/server.out" || die "the development server did not start"
server_pid=$devserver_pid port=$devserver_port
run_wine reg add 'HKLM\SOFTWARE\Ostrel\Velmar\CurrentVersion' /v Root \
  /d 'C:\Program Files\Ostrel\Velmar\' /f >/dev/null
documents=$TARVO_WINEPREFIX/drive_c/users/$(id -un)/Documents
[ -d "$documents" ] || die "no Documents folder in the prefix: $documents"
printf 'port=%s\n' "$port" >"$documents/tarvoconfig.prop"

# runs_echo <program>: the installed program runs the server's echo.
runs_echo() {
  local output status=0
  output=$(run_wine "$1" echo hello 2>"$work/client.err") || status=$?
  output=${output//$'\r'/}
  if [ "$status" -ne 0 ] || [ "$output" != hello ]; then
    echo "  exit status $status, output [$output], errors [$(cat "$work/client.err")]"
    return 1
  fi
}
check "installed tarvo.exe echo hello prints hello, exits 0" runs_echo "$client"
check "installed pindel.exe echo hello prints hello, exits 0" \
  runs_echo 'C:\Program Files\Ostrel\Tarvo\pindel.exe'

kill "$server_pid"
server_status=0
wait "$server_pid" || server_status=$?
server_pid=
# 143: ended by the signal, as it should.
[ "$server_status" -eq 143 ] || die "the development server exited with $server_status"

# With the server gone the client reports it in the user's language, from
# the installed catalog. Wine takes the language and the ANSI code page (1252
# for German) from the Unix locale, compiled here.
mkdir -p "$work/locales"
localedef -i de_DE -f UTF-8 "$work/locales/de_DE.UTF-8" ||
  die "localedef could not compile de_DE.UTF-8 (is the locales package installed?)"
german=$(sed -n 's/^QAFNLS112=//p' "$repo/cli/nls/catalogs/de/tarvo.properties.utf8")
[ -n "$german" ] || die "no QAFNLS112 in the German catalog source"
says_german() {
  local output status=0
  # env: the locale is the Wine process's, not this shell's.
  output=$(env LOCPATH="$work/locales" LC_ALL=de_DE.UTF-8 \
    "$wine_run" "$client" echo hello </dev/null 2>&1) || status=$?
  output=$(iconv -f CP1252 -t UTF-8 <<<"${output//$'\r'/}") || return 1
  if [ "$status" -ne 125 ] || [[ $output != *"$german"* ]]; then
    echo "  exit status $status, output [$output]"
    return 1
  fi
}
check "refused connection under de_DE.UTF-8: the German message, exit 125" says_german

# A newer package replaces the installed one: the old product goes, with
# its files, before the new one installs. A catalog changed since the
# install shows that its file was replaced, not kept.
newer_msi=$work/tarvo-$newer-x64.msi
check "a package of version $newer builds" "$here/make_msi.sh" "$staged" "$newer" "$newer_msi"
require
printf 'QAFNLS999=changed after the install\n' >>"$install_dir/en/tarvo.properties"
check "msiexec /i tarvo-$newer-x64.msi over $version exits 0" run_msiexec /i "$newer_msi"
check "after the upgrade one tarvo product is installed, $newer" installed_is "$newer"
check "after the upgrade the installed files are the package's" same_tree "$staged" "$install_dir"
# The launch condition fails the install with 1603, which the Unix exit
# status shows as 1603 % 256 = 67.
refuses() {
  local status=0
  run_msiexec /i "$msi" || status=$?
  [ "$status" -eq 67 ]
}
check "msiexec /i $(basename "$msi") over $newer fails with 1603" refuses
check "after the refused downgrade $newer is still the one product" installed_is "$newer"

# Uninstall: our folder goes; the server's folder, and so Ostrel, stay.
check "msiexec /x tarvo-$newer-x64.msi exits 0" run_msiexec /x "$newer_msi"
check "after the uninstall no tarvo product is installed" installed_is ""
check "after the uninstall Program Files\\Ostrel\\Tarvo is gone" test ! -e "$install_dir"
check "the uninstall leaves the server's folder and key file" \
  test -f "$server_dir/data/CLISocketKey.dat"

# Without the server's folder, uninstalling leaves no Ostrel folder either.
rm -rf "$server_dir"
check "msiexec /i $(basename "$msi") again exits 0" run_msiexec /i "$msi"
check "msiexec /x $(basename "$msi") exits 0" run_msiexec /x "$msi"
check "with nothing else in it, Program Files\\Ostrel is gone" test ! -e "$program_files/Ostrel"

echo "test_packages.sh: $((SECONDS - started)) s"
finish
