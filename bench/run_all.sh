#!/usr/bin/env bash
# Runs every benchmark against its peer in alternating rounds and writes the
# figures as a table and a chart:
#   <out>/results.tsv     one `result` row per comparison (key=value fields)
#   <out>/table.md        the table, Markdown
#   <out>/performance.svg the chart: how much faster ours is than each peer
#   <out>/log             everything the benchmarks printed
# With --update-doc the table, the chart and the machine's description also
# go into doc/performance.md and doc/performance.svg.
#
#   bench/run_all.sh [--update-doc] [--rounds N] [--out DIR]
#       defaults: 21 rounds, build/bench
#
# Installs the peers and Wine (scripts/setup.sh bench windows, as root) and
# builds the release preset first (bench/wine_bench.sh builds its Windows
# programs itself). Every benchmark runs even when one fails; the script then
# exits non-zero and names the failures.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

update_doc=no
rounds=21
out=build/bench
while [ $# -gt 0 ]; do
  case $1 in
    --update-doc) update_doc=yes ;;
    --rounds) rounds=$2; shift ;;
    --out) out=$2; shift ;;
    *) echo "usage: bench/run_all.sh [--update-doc] [--rounds N] [--out DIR]" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/setup.sh bench windows
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
bin=build/release/bin

mkdir -p "$out"
: >"$out/log"
failed=()
run() {  # run <label> <command...>: its output into the log and on screen
  local label=$1
  shift
  echo "== $label" | tee -a "$out/log"
  if ! "$@" 2>&1 | tee -a "$out/log"; then
    failed+=("$label")
    echo "!! $label failed" | tee -a "$out/log"
  fi
}

run des "$bin/des_bench" --rounds="$rounds"
run codepage "$bin/codepage_bench" --rounds="$rounds"
run properties "$bin/props_bench" --rounds="$rounds"
run nlsprint bash bench/nlsprint_bench.sh build/release --rounds="$rounds"
run client bash bench/client_bench.sh build/release "$rounds"
run wine bash bench/wine_bench.sh "$rounds"

grep '^result' "$out/log" >"$out/results.tsv" || true
bash bench/render_results.sh "$out/results.tsv" "$out"

if [ "$update_doc" = yes ]; then
  bash bench/update_performance_doc.sh "$out" doc/performance.md doc/performance.svg
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "run_all: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run_all: $(wc -l <"$out/results.tsv") rows in $out/table.md and $out/performance.svg"
