#!/usr/bin/env bash
# tarvo.exe under Wine beside the smallest Win32 client that makes the same
# exchange (floor_client.exe, the same source as the native floor), both
# against the native development server, compared in alternating rounds by
# compare_processes. Wine's own start-up is in both figures alike; the row
# has no goal, it reports what the client costs on top of it.
#
#   bench/wine_bench.sh [rounds]      default: 21
# Builds tarvo.exe and floor_client.exe into build/windows-bench (the
# windows preset with the benchmarks on) and needs the release preset built
# (tarvo-devserver, compare_processes). The Wine prefix is the script's own.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-21}
native=$PWD/build/release/bin
for need in tarvo-devserver compare_processes; do
  [ -x "$native/$need" ] || { echo "wine_bench: no $native/$need; build the release preset" >&2; exit 1; }
done
cmake --preset windows -B build/windows-bench -DTARVO_BENCH=ON -DTARVO_BUILD_TESTS=OFF >/dev/null
cmake --build build/windows-bench -j "$(nproc)" --target tarvo floor_client >/dev/null
windows=$PWD/build/windows-bench/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-wine-bench.XXXXXX")
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  WINEPREFIX=$work/wineprefix "${TARVO_WINESERVER:-/usr/lib/wine/wineserver}" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/install/data"
key=$work/install/data/CLISocketKey.dat
source scripts/lib/devserver.sh
devserver_start "$native/tarvo-devserver" "$key" "$work/server.out"
server=$devserver_pid
port=$devserver_port

# The prefix, the install root in its registry and the port in its
# Documents folder, as an installed client finds them.
export TARVO_WINEPREFIX=$work/wineprefix
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
bash scripts/wine_run.sh reg.exe add 'HKLM\SOFTWARE\Ostrel\Velmar\CurrentVersion' \
  /v Root /d "$(windows_path "$work/install")\\" /f >/dev/null
for documents in "$TARVO_WINEPREFIX"/drive_c/users/*/Documents; do
  printf 'port=%s\r\n' "$port" >"$documents/tarvoconfig.prop"
done

# The loader directly, as wine_run.sh ends by doing; its persistent server
# is up.
export WINEPREFIX=$TARVO_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
loader=${TARVO_WINE:-/usr/lib/wine/wine64}
"$native/compare_processes" --name=wine_tarvo_exit0 --kind=time --rounds="$rounds" \
  -- "$loader" "$windows/tarvo.exe" exit 0 \
  -- "$loader" "$windows/floor_client.exe" "$port" "$(windows_path "$key")"
