#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own prefix.
#
# CTest uses this as CMAKE_CROSSCOMPILING_EMULATOR. The prefix is
# $TARVO_WINEPREFIX, or "wineprefix" in the build tree found above the current
# directory. The first call sets the prefix up (once, under a lock); every call
# makes sure a persistent wineserver is up, so a run costs a tenth of a second
# instead of seconds.
set -euo pipefail

wine_loader=${TARVO_WINE:-/usr/lib/wine/wine64}
# Debian's wine64 package keeps the server beside the loader, not on PATH.
wine_server=${TARVO_WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}

find_build_tree() {
  local dir=$PWD
  while [ "$dir" != / ]; do
    if [ -f "$dir/CMakeCache.txt" ]; then
      printf '%s\n' "$dir"
      return 0
    fi
    dir=$(dirname "$dir")
  done
  return 1
}

if [ -z "${TARVO_WINEPREFIX:-}" ]; then
  build_tree=$(find_build_tree) || {
    echo "wine_run.sh: no build tree above $PWD; set TARVO_WINEPREFIX" >&2
    exit 2
  }
  TARVO_WINEPREFIX=$build_tree/wineprefix
fi

export WINEPREFIX=$TARVO_WINEPREFIX
# Wine's messages off, but for its loader's errors (channel err:virtual):
# Debian's loader runs without a preloader, so the kernel may put its heap
# where the shared user data page (0x7ffe0000) must go, and the program then
# never starts. Silenced, that shows as a run with status 1 and no output
# at all; the message names it (tests/e2e/wine_start.h).
export WINEDEBUG=-all,err+virtual
export WINELOADER=$wine_loader
# No Mono or Gecko installer dialogs: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Starts a persistent server for the prefix. Returns 0 when it started a new
# one, non-zero when one was running already.
start_server() {
  "$wine_server" -p </dev/null >/dev/null 2>&1 9>&-
}

# Sets the prefix up once, and whenever the server is new starts Wine's
# background processes (services, device drivers) here, with their output
# detached. Started by the program itself they would inherit its standard
# output and error, and whoever reads those (CTest) would wait for them to
# close for as long as the background processes live. Wine's background
# processes must not inherit the lock (fd 9) either.
prepare_prefix() {
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.tarvo-ready" ]; then
      start_server || true
      "$wine_loader" wineboot.exe -i </dev/null >/dev/null 2>&1 9>&- || true
      # Headless: the null display driver keeps console programs from
      # stalling at start-up.
      "$wine_loader" reg.exe add 'HKCU\Software\Wine\Drivers' /v Graphics \
        /d null /f </dev/null >/dev/null 2>&1 9>&-
      touch "$WINEPREFIX/.tarvo-ready"
    elif start_server; then
      "$wine_loader" wineboot.exe </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$WINEPREFIX.lock"
}

prepare_prefix

# Wine links the user's Documents folder to the Unix home directory. Programs
# under test write their settings and credentials there, so it becomes a real
# folder inside the prefix: nothing leaks into the home directory, and each
# build tree has its own.
for documents in "$WINEPREFIX"/drive_c/users/*/Documents; do
  if [ -L "$documents" ]; then
    rm -f "$documents"
    mkdir -p "$documents"
  fi
done

exec "$wine_loader" "$@"
