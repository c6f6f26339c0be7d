#!/usr/bin/env bash
# Shows tarvo at work against the development management server: builds what
# is missing, starts tarvo-devserver on a free port with a fresh key file in a
# temporary install directory, points tarvo at it and runs a handful of
# commands that exercise each server command. --windows runs tarvo.exe under
# Wine instead of the native client.
#
#   scripts/demo.sh [--windows]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

windows=0
case "${1:-}" in
  --windows) windows=1 ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--windows]" >&2; exit 2 ;;
esac

# What it needs from Debian, then the programs. Each step says what it does;
# its output is kept in a log that is shown when it fails.
if [ $windows -eq 0 ]; then bash scripts/setup.sh build; else bash scripts/setup.sh windows; fi

mkdir -p build/logs
build() {  # build <preset> <target...>
  local preset=$1 log=$root/build/logs/demo-$1.log
  shift
  echo "demo: building $* ($preset; the first time takes a few minutes, log $log)"
  if ! { [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset"; } >"$log" 2>&1 ||
     ! cmake --build --preset "$preset" --target "$@" >>"$log" 2>&1; then
    grep -E 'error|Error|FAILED' -A5 "$log" | head -n 60 >&2
    echo "demo: the build failed; the whole log is $log" >&2
    exit 1
  fi
}
# The locales are the ones the tests compile (LOCPATH below), so that the
# localized messages show without installing any.
build native tarvo tarvo-devserver test_locales
[ $windows -eq 0 ] || build windows tarvo

work=$(mktemp -d /tmp/tarvo-demo.XXXXXX)
server_pid=
documents=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  if [ $windows -eq 1 ]; then
    # The whole vendor key, which the demo made: the Windows tests of this
    # prefix leave alone a key they find there.
    scripts/wine_run.sh reg.exe delete 'HKLM\SOFTWARE\Ostrel' /f >/dev/null 2>&1 || true
    [ -z "${documents:-}" ] || rm -f "$documents/tarvoconfig.prop"
    # The prefix's server and with it every Wine process of the demo.
    [ -z "${TARVO_WINEPREFIX:-}" ] ||
      WINEPREFIX=$TARVO_WINEPREFIX "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k \
        2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

install=$work/install
mkdir -p "$install/data" "$install/log"
source scripts/lib/devserver.sh
devserver_start build/native/bin/tarvo-devserver "$install/data/CLISocketKey.dat" \
  "$work/server.out"
server_pid=$devserver_pid port=$devserver_port

if [ $windows -eq 0 ]; then
  export HOME=$work/home TARVO_REGISTRY=$work/registry
  mkdir -p "$HOME/Documents"
  documents=$HOME/Documents
  printf 'Root=%s/\n' "$install" >"$TARVO_REGISTRY"
  client=("$root/build/native/bin/tarvo")
else
  export TARVO_WINEPREFIX=$root/build/windows/wineprefix
  documents=$TARVO_WINEPREFIX/drive_c/users/$(id -un)/Documents
  scripts/wine_run.sh reg.exe add 'HKLM\SOFTWARE\Ostrel\Velmar\CurrentVersion' /v Root \
    /d "Z:${install//\//\\}\\" /f >/dev/null
  mkdir -p "$documents"
  client=("$root/scripts/wine_run.sh" "$root/build/windows/bin/tarvo.exe")
fi
printf 'port=%s\n' "$port" >"$documents/tarvoconfig.prop"

run() {
  echo
  echo "\$ tarvo $*"
  set +e
  "${client[@]}" "$@"
  local status=$?
  set -e
  echo "[exit status $status]"
}

echo "management server on 127.0.0.1:$port, install directory $install"
run help
run echo "Hello from the management server"
run warn "this line arrives on standard error"
export TARVO_DEMO="a variable of the client's environment"
run env TARVO_DEMO
run cwd
run upload README.md
echo "some bytes from standard input" | run upload -
echo "Ann" | run ask "Who are you?"
run exit 3
run no-such-command

# tarvo's own messages come from the catalog of the user's language, in the
# console's character set; iconv shows them here in UTF-8.
localized() {  # localized <locale> <console charset> <argument...>
  local locale=$1 charset=$2
  shift 2
  echo
  echo "\$ LC_ALL=$locale tarvo $*"
  set +e
  LOCPATH=$root/build/native/test_locales LC_ALL=$locale \
    "${client[@]}" "$@" 2>&1 | iconv -f "$charset" -t UTF-8
  local status=${PIPESTATUS[0]}
  set -e
  echo "[exit status $status]"
}
if [ $windows -eq 0 ]; then german=UTF-8 japanese=UTF-8; else german=CP1252 japanese=CP932; fi
localized de_DE.UTF-8 "$german" -h
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=
localized ja_JP.UTF-8 "$japanese" echo "the server has stopped"
