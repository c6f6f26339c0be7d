#!/usr/bin/env bash
# Installs every Debian package the project needs to build and test, as root
# with apt-get. Idempotent: with everything present it installs nothing and
# touches no network.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev googletest libbenchmark-dev libssl-dev libicu-dev
  g++-mingw-w64-x86-64-posix wine64
  util-linux locales
  gettext-base gettext hyperfine
  clang libclang-rt-14-dev
  openjdk-17-jre-headless
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (${missing[*]}); run this script as root" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
