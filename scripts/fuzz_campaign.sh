#!/usr/bin/env bash
# A long fuzzing campaign: runs each target until it has executed a given
# number of inputs, two targets at a time (one per core of a 2-core machine),
# and prints one line per target: executions, seconds, coverage (libFuzzer's
# edge and feature counts), corpus size and the outcome.
#
# The corpora live in build/fuzz/campaign/<target>/corpus and grow from run to
# run (seeded from fuzz/corpus/<target>); a crashing, leaking or slow input is
# kept in build/fuzz/campaign/<target>/ beside the log. Copy what a campaign
# finds into fuzz/corpus/<target>/ (or a unit test) by hand, with its fix.
# Builds the fuzz preset first, as scripts/fuzz.sh does.
#
#   scripts/fuzz_campaign.sh [runs] [target...]   default: 10000000, every target
set -uo pipefail

cd "$(dirname "$0")/.."
root=$PWD

runs=10000000
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  runs=$1
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name=${source##*/}
    targets+=("${name%_fuzz.cpp}")
  done
fi

build=build/fuzz
campaign=$build/campaign
mkdir -p "$campaign"
executables=()
for target in "${targets[@]}"; do executables+=("${target}_fuzz"); done
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j 2 \
         --target "${executables[@]}"; } >"$campaign/build.log" 2>&1; then
  grep -E 'error|FAILED' -A5 "$campaign/build.log" | head -n 40
  echo "fuzz_campaign: build FAILED (see $campaign/build.log)"
  exit 1
fi

fuzz_tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && fuzz_tmp=/dev/shm
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target to the end and writes its summary line to <dir>/summary.
run_target() {
  local target=$1
  local dir=$root/$campaign/$target
  mkdir -p "$dir/corpus"
  if [ -d "fuzz/corpus/$target" ]; then
    cp -Rn "fuzz/corpus/$target/." "$dir/corpus/"
  fi
  local start=$SECONDS
  TMPDIR=$fuzz_tmp "$build/bin/${target}_fuzz" -runs="$runs" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" \
    "$dir/corpus" >"$dir/log" 2>&1
  local rc=$?
  local done_runs cov ft outcome
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  cov=$(grep -oE 'cov: [0-9]+' "$dir/log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$dir/log" | tail -n 1 | cut -d' ' -f2)
  if [ $rc -eq 0 ]; then
    outcome=ok
  else
    outcome="FAILED (exit $rc) $(grep -oE '(crash|leak|timeout|oom|slow-unit)-[0-9a-f]+' \
      "$dir/log" | tail -n 1)"
  fi
  printf '%-20s %10s runs %6d s  cov %6s  ft %6s  corpus %6d  %s\n' \
    "$target" "${done_runs:-?}" $((SECONDS - start)) "${cov:-?}" "${ft:-?}" \
    "$(find "$dir/corpus" -type f | wc -l)" "$outcome" >"$dir/summary"
  cat "$dir/summary"
  [ $rc -eq 0 ]
}
export -f run_target
export root campaign build runs fuzz_tmp

printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'run_target "$@"' _ {}
status=$?
echo "fuzz_campaign: logs and findings in $campaign/<target>/"
exit $status
