#!/bin/sh
# Runs the native end-to-end test program for the Windows build, or fails
# with a message when the native build has not made it.
program=$1
if [ ! -x "$program" ]; then
  echo "e2e_windows: $program is missing; build the native preset first" \
       "(cmake --build build/native --target tarvo_e2e_test), or point" \
       "TARVO_NATIVE_BUILD_DIR at a native build tree" >&2
  exit 1
fi
shift
exec "$program" "$@"
