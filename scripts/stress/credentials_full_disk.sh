#!/usr/bin/env bash
# "tarvo -c" on a full file system: the documents folder is a small tmpfs in
# a mount namespace of the script's own (needs root: unshare -m). A store
# that cannot write its file whole must leave the previous credentials byte
# for byte and no temporary file; once there is room again a store succeeds.
#
#   credentials_full_disk.sh <tarvo> <tarvo-devserver>
#
# Exits 77 without root (nothing checked), 1 when a check failed.
set -uo pipefail

tarvo=${1:?usage: credentials_full_disk.sh <tarvo> <tarvo-devserver>}
devserver=${2:?usage: credentials_full_disk.sh <tarvo> <tarvo-devserver>}

if [ -z "${CREDS_IN_NAMESPACE:-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "credentials full disk: needs root and unshare to mount a tmpfs; not run"
    exit 77
  fi
  CREDS_IN_NAMESPACE=1 exec unshare -m bash "$0" "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/stress/credentials_lib.sh
. "$here/credentials_lib.sh"
creds_setup || exit 1
# The mounts below stay in this namespace.
mount --make-rprivate / || exit 1
mount -t tmpfs -o size=64k,mode=0700 tmpfs "$docs" || exit 1
trap 'creds_cleanup_mounted' EXIT
creds_cleanup_mounted() {
  # The server first: it must not hold the folder.
  if [ -n "${server_pid:-}" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
  fi
  umount "$docs"
  creds_cleanup
}
creds_start_server || exit 1

bad=0
check() { # <what> <condition...>
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    bad=$((bad + 1))
  fi
}

old_user=$(creds_text "old" 40) old_password=$(creds_text "" 30)
new_user=$(creds_text "new" 499) new_password=$(creds_text "" 487)
"$tarvo" -c -user "$old_user" -pw "$old_password" echo x >/dev/null 2>&1
check "first store" creds_decodes_to "$credentials" "$old_user" "$old_password"
cp "$credentials" "$work/before"

# Fill every block that is left.
dd if=/dev/zero of="$docs/filler" bs=1k >/dev/null 2>&1
free_kib=$(df -k --output=avail "$docs" | tail -1 | tr -d ' ')
check "file system full ($free_kib KiB free)" [ "$free_kib" -eq 0 ]

"$tarvo" -c -user "$new_user" -pw "$new_password" echo x >/dev/null 2>&1
check "old file byte for byte after the store on a full disk" \
  cmp -s "$credentials" "$work/before"
rm -f "$docs/filler"
check "no temporary file left" bash -c "! ls '$docs' | grep -q '\.tmp\$'"

"$tarvo" -c -user "$new_user" -pw "$new_password" echo x >/dev/null 2>&1
check "store with room again" creds_decodes_to "$credentials" "$new_user" "$new_password"

echo "credentials full disk: $bad failed checks"
[ "$bad" -eq 0 ]
