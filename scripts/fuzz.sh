#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, build/fuzz) and runs each for
# a while on a copy of its seed corpus, so runs never write into the
# repository. Prints one line per target and exits non-zero when a target
# crashed, leaked, timed out or ran out of memory; the input that did it is
# kept in build/fuzz/artifacts/<target>/, the log in build/fuzz/logs/.
# Installs nothing: clang and libFuzzer come from scripts/setup.sh.
#
#   scripts/fuzz.sh [seconds] [target...]   default: 60 s, every fuzz/*_fuzz.cpp
set -uo pipefail

cd "$(dirname "$0")/.."
root=$PWD

seconds=60
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    [ -e "$source" ] || continue
    name=${source##*/}
    targets+=("${name%_fuzz.cpp}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in fuzz/" >&2
  exit 1
fi

build=build/fuzz
mkdir -p "$build/logs"
build_log=$build/logs/build.log
executables=()
for target in "${targets[@]}"; do executables+=("${target}_fuzz"); done
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j 2 \
         --target "${executables[@]}"; } >"$build_log" 2>&1; then
  grep -E 'error|FAILED' -A5 "$build_log" | head -n 40
  echo "fuzz: build FAILED (see $build_log)"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The targets write each input as a file; memory-backed /dev/shm makes that
# cheap where it exists.
fuzz_tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && fuzz_tmp=/dev/shm

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
for target in "${targets[@]}"; do
  binary=$build/bin/${target}_fuzz
  log=$build/logs/$target.log
  artifacts=$root/$build/artifacts/$target
  corpus=$work/$target
  mkdir -p "$artifacts" "$corpus"
  if [ -d "fuzz/corpus/$target" ]; then
    cp -R "fuzz/corpus/$target/." "$corpus/"
  fi
  seeds=$(find "$corpus" -type f | wc -l)
  TMPDIR=$fuzz_tmp "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
    >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  files=$(find "$corpus" -type f | wc -l)
  if [ $rc -eq 0 ]; then
    printf '%-16s ok: %s runs in %s s, corpus %s -> %s inputs\n' \
      "$target" "${runs:-?}" "$seconds" "$seeds" "$files"
  else
    failed=1
    found=$(grep -oE '(crash|leak|timeout|oom|slow-unit)-[0-9a-f]+' "$log" |
            tail -n 1)
    printf '%-16s FAILED (exit %s): %s, log %s\n' "$target" "$rc" \
      "${found:+$build/artifacts/$target/$found}" "$log"
  fi
done
exit $failed
