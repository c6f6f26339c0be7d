#!/usr/bin/env bash
# The project's test command: installs what is missing, runs the source
# checks, then configures, builds and tests the native, asan and windows
# presets (the Windows tests under Wine). Ends with one summary line per
# preset and a non-zero exit status when anything failed.
#
#   scripts/test.sh [preset...]      default: native asan windows fuzz packages
#
# "fuzz" is not a test preset: it builds the libFuzzer targets and runs each
# one briefly (scripts/fuzz.sh; TARVO_FUZZ_SECONDS, default 20). Nor is
# "packages": it builds every package (scripts/package.sh), checks the .deb
# files with lintian and installs, runs and removes them in a throwaway
# Debian root, and the .msi in a throwaway Wine prefix.
#
# Each step says what it does and where its log is (build/logs/).
set -uo pipefail

cd "$(dirname "$0")/.."
root=$PWD
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native asan windows fuzz packages)
jobs=$(nproc 2>/dev/null || echo 2)

echo "== setup: the Debian packages for building and testing"
bash scripts/setup.sh test || exit 1

declare -A summary
failed=0

run_step() {  # run_step <seconds> <log> <command...>
  local limit=$1 log=$2
  shift 2
  timeout --kill-after=10 "$limit" "$@" >"$log" 2>&1
}

echo "== checks: whitespace and the platform fence"
if ! bash scripts/check_whitespace.sh || ! bash scripts/check_platform_fence.sh; then
  summary[checks]="FAILED"
  failed=1
else
  summary[checks]="passed"
fi

mkdir -p build/logs
for preset in "${presets[@]}"; do
  log=build/logs/$preset
  if [ "$preset" = packages ]; then
    echo "== packages: build, lint, install, run and remove (log $log.log)"
    rm -f "$log.log" "$log-deb.log" "$log-msi.log"
    if run_step 1800 "$log.log" bash scripts/package.sh &&
       run_step 600 "$log-deb.log" bash packaging/debian/test_debs.sh build/packages &&
       run_step 600 "$log-msi.log" bash packaging/windows/test_packages.sh build/packages \
         build/package-linux; then
      summary[packages]="passed"
    else
      summary[packages]="FAILED (see $log.log, $log-deb.log, $log-msi.log)"
      failed=1
    fi
    cat "$log.log" "$log-deb.log" "$log-msi.log" 2>/dev/null
    continue
  fi
  if [ "$preset" = fuzz ]; then
    echo "== fuzz: build and run each target (log $log.log)"
    seconds=${TARVO_FUZZ_SECONDS:-20}
    if run_step 1800 "$log.log" bash scripts/fuzz.sh "$seconds"; then
      summary[fuzz]="passed ($seconds s per target)"
    else
      summary[fuzz]="FAILED (see $log.log)"
      failed=1
    fi
    cat "$log.log"
    continue
  fi
  echo "== $preset: configure and build (logs $log-configure.log, $log-build.log)"
  if ! run_step 900 "$log-configure.log" cmake --preset "$preset" -DTARVO_WERROR=ON; then
    tail -n 40 "$log-configure.log"
    summary[$preset]="configure FAILED (see $log-configure.log)"
    failed=1
    continue
  fi
  if ! run_step 1800 "$log-build.log" cmake --build --preset "$preset" -j "$jobs"; then
    grep -E 'error|FAILED' -A5 "$log-build.log" | head -n 60
    summary[$preset]="build FAILED (see $log-build.log)"
    failed=1
    continue
  fi
  echo "== $preset: test (log $log-test.log)"
  run_step 1800 "$log-test.log" ctest --preset "$preset" -j "$jobs"
  rc=$?
  cat "$log-test.log"
  line=$(grep -E 'tests passed|tests failed' "$log-test.log" | tail -n 1)
  if [ $rc -ne 0 ]; then
    summary[$preset]="FAILED: ${line:-ctest exited $rc}"
    failed=1
  else
    summary[$preset]="${line:-no summary}"
  fi
done

# The Wine prefix keeps a persistent server; stop it so nothing outlives us.
if [ -d build/windows/wineprefix ]; then
  wine_server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  WINEPREFIX=$root/build/windows/wineprefix "$wine_server" -k 2>/dev/null || true
fi

echo
echo "== summary"
printf '%-10s %s\n' checks "${summary[checks]}"
for preset in "${presets[@]}"; do
  printf '%-10s %s\n' "$preset" "${summary[$preset]}"
done
exit $failed
