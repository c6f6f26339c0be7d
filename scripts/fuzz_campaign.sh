#!/usr/bin/env bash
# A long fuzzing campaign: runs each target until it has executed a given
# number of inputs in all, two targets at a time (one per core of a 2-core
# machine), and prints one line per target: executions of this run and in
# all, seconds, coverage (libFuzzer's edge and feature counts), corpus size
# and the outcome.
#
# A campaign may take longer than one sitting, so it resumes: each target's
# corpus lives in build/fuzz/campaign/<target>/corpus and grows from run to
# run (seeded from fuzz/corpus/<target>), and build/fuzz/campaign/<target>/
# history keeps one line per run (time, commit, executions, coverage,
# outcome). A run executes what is left to the goal; a target that has
# reached it is only reported. A crashing, leaking or slow input is kept in
# build/fuzz/campaign/<target>/ beside the log. Copy what a campaign finds
# into fuzz/corpus/<target>/ (or a unit test) by hand, with its fix. A
# campaign stopped with Ctrl-C or kill keeps the runs it made.
# Builds the fuzz preset first, as scripts/fuzz.sh does.
#
#   scripts/fuzz_campaign.sh [goal] [target...]   default: 10000000, every target
set -uo pipefail

cd "$(dirname "$0")/.."
root=$PWD

goal=10000000
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  goal=$1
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

# Executions so far: the sum of the history's third column.
executed_so_far() {
  [ -f "$1/history" ] || { echo 0; return; }
  awk '{ sum += $3 } END { print sum + 0 }' "$1/history"
}

# Runs one target to its goal and writes its summary line to <dir>/summary.
run_target() {
  local target=$1
  local dir=$root/$campaign/$target
  mkdir -p "$dir/corpus"
  local before left
  before=$(executed_so_far "$dir")
  left=$((goal - before))
  if [ "$left" -le 0 ]; then
    printf '%-20s %10s runs in all, goal reached\n' "$target" "$before" |
      tee "$dir/summary"
    return 0
  fi
  if [ -d "fuzz/corpus/$target" ]; then
    cp -Rn "fuzz/corpus/$target/." "$dir/corpus/"
  fi
  local start=$SECONDS
  TMPDIR=$fuzz_tmp "$build/bin/${target}_fuzz" -runs="$left" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" \
    "$dir/corpus" >"$dir/log" 2>&1
  local rc=$?
  local done_runs cov ft outcome
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  cov=$(grep -oE 'cov: [0-9]+' "$dir/log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$dir/log" | tail -n 1 | cut -d' ' -f2)
  if [ $rc -eq 0 ]; then
    outcome=ok
  elif [ $rc -eq 72 ]; then
    # libFuzzer's status when stopped by a signal (Ctrl-C, kill): the runs
    # so far count, and the next campaign goes on from there.
    outcome=interrupted
  else
    outcome="FAILED(exit-$rc)$(grep -oE '(crash|leak|timeout|oom|slow-unit)-[0-9a-f]+' \
      "$dir/log" | tail -n 1 | sed 's/^/:/')"
  fi
  printf '%s %s %s %s %s %s\n' "$(date -u +%FT%TZ)" "$commit" "${done_runs:-0}" \
    "${cov:-?}" "${ft:-?}" "$outcome" >>"$dir/history"
  printf '%-20s %10s runs, %10s in all, %6d s  cov %6s  ft %6s  corpus %6d  %s\n' \
    "$target" "${done_runs:-?}" "$(executed_so_far "$dir")" $((SECONDS - start)) \
    "${cov:-?}" "${ft:-?}" "$(find "$dir/corpus" -type f | wc -l)" "$outcome" \
    >"$dir/summary"
  cat "$dir/summary"
  [ $rc -eq 0 ] || [ $rc -eq 72 ]
}
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
export -f run_target executed_so_far
export root campaign build goal fuzz_tmp commit

printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'run_target "$@"' _ {}
status=$?
echo "fuzz_campaign: logs and findings in $campaign/<target>/"
exit $status
