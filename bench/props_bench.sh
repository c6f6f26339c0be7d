#!/usr/bin/env bash
# Properties::load beside java.util.Properties.load on the same catalog of
# about 5 MB (10^5 entries with escapes and continuation lines), from memory
# and from a file, in MB/s (10^6 bytes per second). A benchmark, never a
# test: it prints figures and the ratio to the goal (ours at least twice
# Java's), it judges nothing.
#
# Ours: props_bench (Google Benchmark), the median of <runs> repetitions.
# Java: bench/PropertiesLoadBench.java, <runs> JVMs, each warming up before
# its timed rounds; the median of their medians. The catalog is written once
# by props_bench and read by both. Figures come by elapsed time and by CPU
# time (ours: the loading thread's; Java: the whole process's, its collector
# included); on a busy machine the CPU figures are the steadier ones.
#
# Builds nothing; build props_bench first, for example
#   cmake --preset release && cmake --build --preset release --target props_bench
#
#   bench/props_bench.sh [build-dir] [runs]     default: build/release, 5
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-5}
bench=$build/bin/props_bench
java=${JAVA:-java}

if [ ! -x "$bench" ]; then
  echo "props_bench.sh: no $bench; build the props_bench target first" >&2
  exit 1
fi
if ! command -v "$java" >/dev/null; then
  echo "props_bench.sh: no java (openjdk-17-jre-headless: scripts/setup.sh bench)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/props-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
catalog=$work/catalog.properties
"$bench" --write_catalog="$catalog" 2>/dev/null
bytes=$(wc -c <"$catalog")

"$bench" --catalog="$catalog" --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_format=csv \
  >"$work/ours.csv" 2>"$work/ours.err"
for _ in $(seq "$runs"); do
  "$java" bench/PropertiesLoadBench.java "$catalog" >>"$work/java.txt"
done

# ours <benchmark> <column>: MB/s from the median time of its repetitions,
# elapsed (column 3) or CPU (column 4); the unit is the benchmark's (ms).
ours() {
  awk -F, -v name="\"$1_median\"" -v col="$2" -v bytes="$bytes" \
    '$1 == name { printf "%.0f", bytes / ($col / 1e3) / 1e6 }' "$work/ours.csv"
}
# java_median <source> <column>: the median of the JVMs' medians, elapsed
# (column 2) or CPU (column 3).
java_median() {
  awk -v name="$1" -v col="$2" '$1 == name { print $col }' "$work/java.txt" |
    sort -n |
    awk '{ v[NR] = $1 }
         END { if (NR % 2) print v[(NR + 1) / 2];
               else printf "%.0f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
slower() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }

entries=$(awk '$1 == "java_memory" { print $4; exit }' "$work/java.txt")
echo "catalog: $bytes bytes, $entries entries (Java's count); medians of $runs runs"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')"
for clock in elapsed CPU; do
  if [ $clock = elapsed ]; then ours_col=3 java_col=2; else ours_col=4 java_col=3; fi
  m16=$(ours 'load_memory<char16_t>' $ours_col)
  m32=$(ours 'load_memory<wchar_t>' $ours_col)
  f16=$(ours 'load_file<char16_t>' $ours_col)
  f32=$(ours 'load_file<wchar_t>' $ours_col)
  jm=$(java_median java_memory $java_col)
  jf=$(java_median java_file $java_col)
  echo
  printf '%-24s %12s %12s\n' "MB/s by $clock time" "memory" "file"
  printf '%-24s %12s %12s\n' "ours, 16-bit units" "$m16" "$f16"
  printf '%-24s %12s %12s\n' "ours, 32-bit wchar_t" "$m32" "$f32"
  printf '%-24s %12s %12s\n' "java.util.Properties" "$jm" "$jf"
  printf '%-24s %12s %12s   (goal >= 2)\n' "ratio, slower of ours" \
    "$(ratio "$(slower "$m16" "$m32")" "$jm")" \
    "$(ratio "$(slower "$f16" "$f32")" "$jf")"
done
