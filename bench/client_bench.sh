#!/usr/bin/env bash
# Whole-process figures for tarvo, each beside its floor, in one run (a
# benchmark, never a test):
#   (a) a trivial command (`exit 0`) against floor_client, the smallest
#       program that makes the same exchange;
#   (b) uploading a 256 MiB file (command 40) against pushing the same file
#       through nc over loopback;
#   (c) printing 256 MiB that the server sends as command-10 texts into
#       /dev/null against nc receiving 256 MiB into /dev/null.
# Uses the release preset; installs nc when missing (scripts/setup.sh bench).
#
#   bench/client_bench.sh [runs-for-a]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}
mib=256

bash scripts/setup.sh bench >/dev/null
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target tarvo tarvo-devserver floor_client >/dev/null
bin=$PWD/build/release/bin

work=$(mktemp -d /tmp/tarvo-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/install/data" "$work/home/Documents"
key=$work/install/data/CLISocketKey.dat
source scripts/lib/devserver.sh
devserver_start "$bin/tarvo-devserver" "$key" "$work/server.out"
pids+=("$devserver_pid")
port=$devserver_port
export HOME=$work/home TARVO_REGISTRY=$work/registry
printf 'Root=%s/\n' "$work/install" >"$TARVO_REGISTRY"
printf 'port=%s\n' "$port" >"$HOME/Documents/tarvoconfig.prop"

now() { date +%s%N; }
best_of() {  # best_of <times> <command...>: prints the best wall time in ns
  local best= t0 t1
  for _ in $(seq "$1"); do
    t0=$(now)
    "${@:2}" >/dev/null 2>&1 || { echo "bench: '${*:2}' failed" >&2; exit 1; }
    t1=$(now)
    if [ -z "$best" ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)); fi
  done
  echo "$best"
}
per_run() {  # per_run <runs> <command...>: mean wall time per run in ns
  local t0 t1
  t0=$(now)
  for _ in $(seq "$1"); do "${@:2}" >/dev/null 2>&1; done
  t1=$(now)
  echo $(( (t1 - t0) / $1 ))
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mbps() { awk -v ns="$1" -v mib="$mib" 'BEGIN { printf "%.0f", mib * 1048576 / (ns / 1e9) / 1e6 }'; }

echo "== (a) trivial command, $runs runs each"
per_run 20 "$bin/tarvo" exit 0 >/dev/null  # warm caches
t_tarvo=$(per_run "$runs" "$bin/tarvo" exit 0)
t_floor=$(per_run "$runs" "$bin/floor_client" "$port" "$key")
printf '  tarvo exit 0   %8.3f ms\n' "$(awk -v n="$t_tarvo" 'BEGIN{print n/1e6}')"
printf '  floor_client   %8.3f ms\n' "$(awk -v n="$t_floor" 'BEGIN{print n/1e6}')"
echo "  ratio tarvo / floor: $(ratio "$t_tarvo" "$t_floor") (goal <= 1.2)"

head -c $((mib * 1048576)) /dev/urandom >"$work/big"

echo "== (b) upload of $mib MiB (best of 3)"
t_up=$(best_of 3 "$bin/tarvo" discard "$work/big")
# The listener starts first and is not timed; the time runs from the start of
# the sending side until the receiving side has everything.
nc_best() {  # nc_best push|pull
  local best= p t0 t1 l
  for i in 1 2 3; do
    p=$((port + i + ${#1}))
    if [ "$1" = push ]; then
      nc -l 127.0.0.1 "$p" >/dev/null &
    else
      nc -N -l 127.0.0.1 "$p" <"$work/big" &
    fi
    l=$!
    sleep 0.2
    t0=$(now)
    if [ "$1" = push ]; then
      nc -N 127.0.0.1 "$p" <"$work/big"
    else
      nc -d 127.0.0.1 "$p" >/dev/null
    fi
    wait "$l"
    t1=$(now)
    if [ -z "$best" ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)); fi
  done
  echo "$best"
}
t_nc=$(nc_best push)
echo "  tarvo upload   $(mbps "$t_up") MB/s"
echo "  nc             $(mbps "$t_nc") MB/s"
echo "  ratio tarvo / nc: $(ratio "$t_nc" "$t_up") (goal >= 1.0)"

echo "== (c) $mib MiB of printed text into /dev/null (best of 3)"
t_print=$(best_of 3 "$bin/tarvo" flood "$mib")
t_ncp=$(nc_best pull)
echo "  tarvo print    $(mbps "$t_print") MB/s"
echo "  nc             $(mbps "$t_ncp") MB/s"
echo "  ratio tarvo / nc: $(ratio "$t_ncp" "$t_print") (goal >= 0.8)"
