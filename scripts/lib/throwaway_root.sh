# shellcheck shell=bash
# Throwaway Debian 12 roots for checks that need a machine of their own: a
# minimal bookworm made with debootstrap, entered with chroot, and torn down
# without touching the host. Source this file (as root); every function takes
# the root's directory first and returns non-zero, with a message on standard
# error, when it fails. The functions never exit the caller's shell and set no
# traps: the caller owns both, and its exit trap calls troot_remove (or
# troot_release to keep the root).
#
#   troot_create DIR       debootstrap a minimal bookworm into DIR (new or empty)
#   troot_mount DIR        make DIR a mount of its own, mount /proc, /sys, /dev,
#                          /dev/pts and /dev/shm in it
#   troot_run DIR CMD...   run CMD in it, from /, with a fresh login's environment
#   troot_pids DIR         the processes whose root is DIR or below it
#   troot_stop DIR         end those processes (TERM, then KILL)
#   troot_mounts DIR       the mount points at or below DIR, deepest first
#   troot_umount DIR       unmount them (lazily when busy) and verify
#   troot_release DIR      troot_stop and troot_umount: DIR stays, inert
#   troot_remove DIR       troot_release, then delete DIR
#   troot_mirror [SUITE]   the Debian mirror for bookworm or bookworm-security
#
# The mirrors are the host's apt sources (deb.debian.org without them), or
# TARVO_DEBIAN_MIRROR and TARVO_DEBIAN_SECURITY_MIRROR when set; "none" for
# the security mirror leaves bookworm-security out of the root's sources.
#
# Safety: DIR must be an absolute, canonical path of plain characters (so
# that mount tables list it verbatim); troot_remove deletes only a directory
# troot_create marked as its own, and only after nothing is mounted at or
# below it. /dev in the root is a tmpfs of its own with a few device nodes,
# never the host's /dev, and /proc/sys and /sys are read-only, so nothing run
# inside (a package's maintainer script, say) changes the host's devices or
# kernel settings.

TROOT_MARKER=.throwaway-root

_troot_error() {
  echo "throwaway root: $*" >&2
}

_troot_valid_dir() {  # _troot_valid_dir DIR
  local dir=$1
  case $dir in
    /*) ;;
    *) _troot_error "'$dir' is not an absolute path"; return 1 ;;
  esac
  if [[ ! $dir =~ ^(/[A-Za-z0-9._+-]+)+$ ]] || [[ $dir =~ /\.\.?(/|$) ]]; then
    _troot_error "'$dir' is not a plain canonical path (letters, digits, . _ + - only)"
    return 1
  fi
  if [ "$(realpath -m "$dir")" != "$dir" ]; then
    _troot_error "'$dir' goes through a symbolic link; give $(realpath -m "$dir")"
    return 1
  fi
  local depth=${dir//[^\/]/}
  if [ ${#depth} -lt 2 ]; then
    _troot_error "'$dir' is too close to / to be a throwaway root"
    return 1
  fi
}

# The URIs of the host's apt sources for SUITE, the first one first.
_troot_host_uri() {  # _troot_host_uri SUITE
  local suite=$1 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; uris = ""; suites = ""; enabled = "yes"
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^[ \t]*#/) continue
          name = tolower(line); sub(/:.*/, "", name)
          value = line; sub(/^[^:]*:[ \t]*/, "", value)
          if (name == "types") types = value
          else if (name == "uris") uris = value
          else if (name == "suites") suites = value
          else if (name == "enabled") enabled = tolower(value)
        }
        if (enabled != "no" && (" " types " ") ~ / deb / &&
            (" " suites " ") ~ (" " suite " ") && uris != "") {
          split(uris, u, /[ \t]+/)
          print u[1]
          exit
        }
      }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit }
      }' "$file"
  done
}

troot_mirror() {  # troot_mirror [bookworm|bookworm-security]
  local suite=${1:-bookworm} uri
  case $suite in
    bookworm)
      if [ -n "${TARVO_DEBIAN_MIRROR:-}" ]; then
        echo "$TARVO_DEBIAN_MIRROR"
        return 0
      fi
      uri=$(_troot_host_uri bookworm | sed -n 1p)
      echo "${uri:-http://deb.debian.org/debian}"
      ;;
    bookworm-security)
      if [ -n "${TARVO_DEBIAN_SECURITY_MIRROR:-}" ]; then
        echo "$TARVO_DEBIAN_SECURITY_MIRROR"
        return 0
      fi
      uri=$(_troot_host_uri bookworm-security | sed -n 1p)
      echo "${uri:-http://deb.debian.org/debian-security}"
      ;;
    *)
      _troot_error "no mirror for suite '$suite'"
      return 1
      ;;
  esac
}

# Makes DIR a minimal Debian 12 (debootstrap's minbase variant) with apt
# sources as a fresh installation has them (bookworm, bookworm-updates,
# bookworm-security), the host's name servers, a localhost entry, and a
# policy that keeps packages from starting services: a daemon started in the
# root would outlive it. Takes about half a minute.
troot_create() {  # troot_create DIR
  local dir=$1 mirror security
  _troot_valid_dir "$dir" || return 1
  if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    _troot_error "$dir exists and is not empty"
    return 1
  fi
  mirror=$(troot_mirror bookworm) || return 1
  security=$(troot_mirror bookworm-security) || return 1
  mkdir -p "$dir" || return 1
  # The mark comes first, so that a root whose debootstrap failed halfway
  # is still one troot_remove may delete.
  echo "made by scripts/lib/throwaway_root.sh; delete with troot_remove" \
    >"$dir/$TROOT_MARKER" || return 1
  echo "debootstrap --variant=minbase bookworm $dir $mirror"
  debootstrap --variant=minbase bookworm "$dir" "$mirror" || {
    _troot_error "debootstrap failed (see its output above, and" \
      "$dir/debootstrap/debootstrap.log when present)"
    return 1
  }
  {
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    [ "$security" = none ] || echo "deb $security bookworm-security main"
  } >"$dir/etc/apt/sources.list" || return 1
  rm -f "$dir/etc/resolv.conf" || return 1
  cp -L /etc/resolv.conf "$dir/etc/resolv.conf" || return 1
  if [ ! -s "$dir/etc/hosts" ]; then
    printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' \
      >"$dir/etc/hosts" || return 1
  fi
  printf '#!/bin/sh\n# Throwaway root: no service starts here.\nexit 101\n' \
    >"$dir/usr/sbin/policy-rc.d" || return 1
  chmod 755 "$dir/usr/sbin/policy-rc.d" || return 1
}

_troot_mount() {  # _troot_mount <mount arguments...>
  mount "$@" || { _troot_error "mount $* failed"; return 1; }
}

# Mounts what programs expect of a running system: /proc (with /proc/sys
# read-only), /sys read-only, and a /dev of its own: a tmpfs with null, zero,
# full, random, urandom and tty, a private devpts instance for
# pseudo-terminals and a tmpfs /dev/shm. Refuses a root that has anything
# mounted already. On failure, what was mounted stays for troot_umount.
troot_mount() {  # troot_mount DIR
  local dir=$1 mounted node name major minor
  _troot_valid_dir "$dir" || return 1
  [ -f "$dir/$TROOT_MARKER" ] || {
    _troot_error "$dir is not a throwaway root (no $TROOT_MARKER)"
    return 1
  }
  mounted=$(troot_mounts "$dir") || return 1
  if [ -n "$mounted" ]; then
    _troot_error "$dir has mounts already: ${mounted//$'\n'/ }"
    return 1
  fi
  # The root is a mount of its own, as / is on a real machine: a program
  # that makes its mount namespace private (MS_PRIVATE on /) needs that.
  # Private, so that nothing mounted below it shows anywhere else.
  _troot_mount --bind "$dir" "$dir" || return 1
  _troot_mount --make-private "$dir" || return 1
  mkdir -p "$dir/proc" "$dir/sys" "$dir/dev" || return 1
  _troot_mount -t proc -o nosuid,nodev,noexec proc "$dir/proc" || return 1
  _troot_mount --bind "$dir/proc/sys" "$dir/proc/sys" || return 1
  _troot_mount -o remount,bind,ro "$dir/proc/sys" || return 1
  _troot_mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$dir/sys" || return 1
  _troot_mount -t tmpfs -o nosuid,mode=0755,size=16m tmpfs "$dir/dev" || return 1
  for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
    IFS=: read -r name major minor <<<"$node"
    if ! mknod -m 0666 "$dir/dev/$name" c "$major" "$minor" 2>/dev/null; then
      # Without the right to make device nodes, the host's node is bound
      # onto an empty file: the same device, and still below this /dev.
      touch "$dir/dev/$name" || return 1
      _troot_mount --bind "/dev/$name" "$dir/dev/$name" || return 1
    fi
  done
  ln -s /proc/self/fd "$dir/dev/fd" || return 1
  ln -s /proc/self/fd/0 "$dir/dev/stdin" || return 1
  ln -s /proc/self/fd/1 "$dir/dev/stdout" || return 1
  ln -s /proc/self/fd/2 "$dir/dev/stderr" || return 1
  ln -s pts/ptmx "$dir/dev/ptmx" || return 1
  mkdir -m 0755 "$dir/dev/pts" || return 1
  mkdir -m 1777 "$dir/dev/shm" || return 1
  _troot_mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts \
    "$dir/dev/pts" || return 1
  _troot_mount -t tmpfs -o nosuid,nodev,mode=1777 tmpfs "$dir/dev/shm" || return 1
}

# Runs CMD inside DIR, from /, with the environment of a fresh root login on
# a machine without locales but C.UTF-8 and nothing of the caller's. To add
# to it, run `env NAME=value CMD...`. Returns CMD's exit status.
troot_run() {  # troot_run DIR CMD...
  local dir=$1
  shift
  _troot_valid_dir "$dir" || return 1
  env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb LANG=C.UTF-8 \
    chroot "$dir" "$@"
}

troot_pids() {  # troot_pids DIR
  local dir=$1 proc root
  _troot_valid_dir "$dir" || return 1
  for proc in /proc/[0-9]*; do
    root=$(readlink "$proc/root" 2>/dev/null) || continue
    case $root in
      "$dir" | "$dir"/* | "$dir (deleted)" | "$dir"/*" (deleted)")
        echo "${proc#/proc/}" ;;
    esac
  done
}

# One line per process: its pid and command line.
_troot_describe() {  # _troot_describe PID...
  local pid cmdline
  for pid in "$@"; do
    cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
    echo "$pid ${cmdline:-[$(cat "/proc/$pid/comm" 2>/dev/null)]}"
  done
}

# Ends every process whose root is in DIR: TERM, five seconds, then KILL.
# Returns 0 once none is left.
troot_stop() {  # troot_stop DIR
  local dir=$1 signal pids
  _troot_valid_dir "$dir" || return 1
  for signal in TERM KILL; do
    pids=$(troot_pids "$dir") || return 1
    [ -n "$pids" ] || return 0
    echo "throwaway root: sending $signal to the processes left in $dir:" >&2
    _troot_describe $pids | sed 's/^/  /' >&2
    # shellcheck disable=SC2086  # one pid a word
    kill -s "$signal" $pids 2>/dev/null || true
    for _ in $(seq 50); do
      sleep 0.1
      pids=$(troot_pids "$dir") || return 1
      [ -n "$pids" ] || return 0
    done
  done
  _troot_error "processes left in $dir after KILL: ${pids//$'\n'/ }"
  return 1
}

troot_mounts() {  # troot_mounts DIR
  local dir=$1 all
  _troot_valid_dir "$dir" || return 1
  all=$(findmnt -rn -o TARGET) || { _troot_error "findmnt failed"; return 1; }
  awk -v d="$dir" '$0 == d || index($0, d "/") == 1 { print length($0) "\t" $0 }' \
    <<<"$all" | sort -rn | cut -f 2-
}

# Unmounts everything at or below DIR, the deepest first; a mount that is
# busy is detached lazily, which takes it out of the tree at once. Returns 0
# only when findmnt shows nothing left.
troot_umount() {  # troot_umount DIR
  local dir=$1 mounts target
  _troot_valid_dir "$dir" || return 1
  for _ in 1 2 3; do
    mounts=$(troot_mounts "$dir") || return 1
    [ -n "$mounts" ] || return 0
    while IFS= read -r target; do
      # A parent unmounted lazily takes its children along.
      findmnt -rn --mountpoint "$target" >/dev/null || continue
      if ! umount "$target" 2>/dev/null; then
        echo "throwaway root: $target is busy; detaching it lazily" >&2
        umount -l "$target" || _troot_error "umount -l $target failed"
      fi
    done <<<"$mounts"
  done
  mounts=$(troot_mounts "$dir") || return 1
  if [ -n "$mounts" ]; then
    _troot_error "still mounted below $dir: ${mounts//$'\n'/ }"
    return 1
  fi
}

# Leaves DIR in place with no process running in it and nothing mounted.
troot_release() {  # troot_release DIR
  local dir=$1 status=0
  _troot_valid_dir "$dir" || return 1
  [ -e "$dir" ] || return 0
  # The mounts come off even when a process would not stop.
  troot_stop "$dir" || status=1
  troot_umount "$dir" || status=1
  return $status
}

# Stops, unmounts and deletes DIR. Refuses a directory troot_create did not
# make and one that still has a process or a mount in it. A DIR that does
# not exist is already removed.
troot_remove() {  # troot_remove DIR
  local dir=$1 mounts
  _troot_valid_dir "$dir" || return 1
  [ -e "$dir" ] || return 0
  if [ ! -f "$dir/$TROOT_MARKER" ]; then
    _troot_error "refusing to delete $dir: it has no $TROOT_MARKER, so it is not a throwaway root"
    return 1
  fi
  if ! troot_release "$dir"; then
    _troot_error "not deleting $dir: it could not be stopped and unmounted"
    return 1
  fi
  mounts=$(troot_mounts "$dir") || return 1
  if [ -n "$mounts" ]; then
    _troot_error "not deleting $dir: still mounted below it: ${mounts//$'\n'/ }"
    return 1
  fi
  # --one-file-system: a mount that appeared since the check is left alone.
  rm -rf --one-file-system "$dir" || {
    _troot_error "rm -rf $dir failed"
    return 1
  }
}
