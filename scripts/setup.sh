#!/usr/bin/env bash
# Installs the Debian packages the project needs, as root with apt-get.
#
#   scripts/setup.sh [need...]      default: test (everything)
#
# Needs, each with what it brings:
#   build     the native build and the demo: compilers, CMake, the libraries
#             the build finds, locale sources for the test locales, scdoc
#             and man-db for the manual pages
#   windows   the Windows build and running it: mingw-w64 and Wine
#   package   scripts/package.sh: wixl and msitools for the .msi, zip,
#             icoutils to read the version resource, dpkg-dev
#   test      scripts/test.sh: all of the above, the fuzzers' clang, the
#             oracles (Java, gettext), lintian and debootstrap
#   bench     the benchmarks' peers and timers (bench/)
# Idempotent: with everything present it installs nothing and touches no
# network. Apt's own output goes to a log that is shown only on failure.
set -euo pipefail

build=(cmake ninja-build g++ make pkg-config libgtest-dev googletest openssl
       libssl-dev libicu-dev locales scdoc man-db)
windows=(g++-mingw-w64-x86-64-posix wine64)
package=(wixl msitools zip unzip icoutils dpkg-dev)
test=(util-linux gettext-base gettext hyperfine clang libclang-rt-14-dev
      openjdk-17-jre-headless lintian debootstrap)
bench=(netcat-openbsd hyperfine gettext-base gettext openjdk-17-jre-headless gnuplot-nox)

needs=("$@")
[ ${#needs[@]} -gt 0 ] || needs=(test)
packages=()
for need in "${needs[@]}"; do
  case $need in
    build) packages+=("${build[@]}") ;;
    windows) packages+=("${build[@]}" "${windows[@]}") ;;
    package) packages+=("${build[@]}" "${windows[@]}" "${package[@]}") ;;
    test) packages+=("${build[@]}" "${windows[@]}" "${package[@]}" "${test[@]}") ;;
    bench) packages+=("${build[@]}" "${bench[@]}") ;;
    *) echo "setup: unknown need '$need' (build, windows, package, test, bench)" >&2
       exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: the packages for ${needs[*]} are present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (${missing[*]}); run scripts/setup.sh ${needs[*]} as root" >&2
  exit 1
fi

log=$(mktemp /tmp/tarvo-setup.XXXXXX.log)
echo "setup: installing ${#missing[@]} packages with apt-get (a few minutes on a fresh machine; log $log):"
echo "       ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "setup: apt-get failed; the whole log is $log" >&2
  exit 1
fi
rm -f "$log"
echo "setup: installed"
