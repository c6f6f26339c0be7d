#!/usr/bin/env bash
# Whole-process figures for tarvo, each beside its floor, compared in
# alternating rounds by compare_processes (a benchmark, never a test):
#   tarvo_exit0        `tarvo exit 0` against floor_client, the smallest
#                      program that makes the same exchange;
#   floor_lookups, tarvo_exit0_beyond_lookups
#                      that gap in two parts (reported, no goal): floor_client
#                      making the codeset and account lookups tarvo must make,
#                      against the plain floor, and tarvo against it;
#   upload_256MiB      uploading a 256 MiB file (command 40) against nc
#                      pushing it to the same development server, whose sink
#                      port drops it with the loop that receives uploads;
#                      rows for wall time and for the sender's CPU time;
#   print_256MiB       printing 256 MiB that the server sends as command-10
#                      texts into /dev/null against nc receiving 256 MiB from
#                      the same server's source port, sent in the same pieces.
# Prints compare_processes' lines, the `result` rows among them.
#
#   bench/client_bench.sh [build-dir] [rounds]    default: build/release, 21
# Needs the release preset built (tarvo, tarvo-devserver, floor_client,
# compare_processes) and nc (scripts/setup.sh bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-21}
bin=$PWD/$build/bin
mib=256
for need in tarvo tarvo-devserver floor_client compare_processes; do
  [ -x "$bin/$need" ] || { echo "client_bench: no $bin/$need; build the release preset" >&2; exit 1; }
done
command -v nc >/dev/null || { echo "client_bench: no nc (scripts/setup.sh bench)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-bench.XXXXXX")
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/install/data" "$work/home/Documents"
key=$work/install/data/CLISocketKey.dat
source scripts/lib/devserver.sh
devserver_start "$bin/tarvo-devserver" "$key" "$work/server.out" \
  --sink-port 0 --source-port 0 --source-mib "$mib"
server=$devserver_pid
port=$devserver_port
sink=$(sed -n 's/^sink on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
source_port=$(sed -n 's/^source on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")

export HOME=$work/home TARVO_REGISTRY=$work/registry
printf 'Root=%s/\n' "$work/install" >"$TARVO_REGISTRY"
printf 'port=%s\n' "$port" >"$HOME/Documents/tarvoconfig.prop"

compare=$bin/compare_processes
"$compare" --name=tarvo_exit0 --goal='<=1.10' --kind=time --rounds="$rounds" \
  -- "$bin/tarvo" exit 0 -- "$bin/floor_client" "$port" "$key"
# The same gap in two parts: what the lookups that tarvo cannot skip (the
# codeset, the account) cost a client on their own, and what tarvo spends
# beyond them.
"$compare" --name=floor_lookups --kind=time --rounds="$rounds" \
  -- "$bin/floor_client" "$port" "$key" --lookups \
  -- "$bin/floor_client" "$port" "$key"
"$compare" --name=tarvo_exit0_beyond_lookups --kind=time --rounds="$rounds" \
  -- "$bin/tarvo" exit 0 -- "$bin/floor_client" "$port" "$key" --lookups

head -c $((mib * 1048576)) /dev/urandom >"$work/big"
bytes=$((mib * 1048576))
"$compare" --name=upload_256MiB_wall --cpu_row=upload_256MiB_cpu --goal='>=1.0' \
  --kind=speed --rounds="$rounds" --bytes=$bytes --peer_stdin="$work/big" \
  -- "$bin/tarvo" discard "$work/big" -- "$(command -v nc)" -N 127.0.0.1 "$sink"
"$compare" --name=print_256MiB_wall --cpu_row=print_256MiB_cpu --goal='>=1.0' \
  --kind=speed --rounds="$rounds" --bytes=$bytes \
  -- "$bin/tarvo" flood "$mib" -- "$(command -v nc)" -d 127.0.0.1 "$source_port"
