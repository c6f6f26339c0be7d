#!/usr/bin/env bash
# Checks, as a new user would, that the README's commands work on a fresh
# Debian 12 machine. Makes a throwaway root (debootstrap's minbase, then git
# and ca-certificates only), clones this repository's committed HEAD into
# /root/tarvo in it and runs there, each as a step with a time limit and a log
# of its own:
#
#   demo            scripts/demo.sh, with tarvo's German and Japanese messages
#   demo-windows    scripts/demo.sh --windows, leaving no Wine process behind
#   readme-*        the README's example commands, section by section, each
#                   checked for its exit status and the text it prints
#   package         scripts/package.sh, with a .msi, a .zip and a .deb in
#                   build/packages/; then the README's install commands
#   test            scripts/test.sh (with --full only)
#
# Ends with one line per step, the commit and the time taken; the exit status
# is 0 only when every step passed. As root, with the network to the Debian
# mirror; takes ten minutes and more, so it is not part of CI. The root and
# the logs are made in /var/tmp/tarvo-fresh.XXXXXX/; the root is removed at
# the end (unless --keep), the logs stay.
#
#   scripts/check_fresh_machine.sh [--ref REF] [--full] [--keep]
#
#   --ref REF   check commit REF of this repository instead of HEAD
#   --full      also run scripts/test.sh
#   --keep      keep the root, stopped and unmounted, to look at afterwards
#
# The mirror is the host's (its apt sources) unless TARVO_DEBIAN_MIRROR or
# TARVO_DEBIAN_SECURITY_MIRROR says otherwise (scripts/lib/throwaway_root.sh).
set -euo pipefail

usage() {
  echo "usage: scripts/check_fresh_machine.sh [--ref REF] [--full] [--keep]" >&2
  exit 2
}

ref=HEAD
full=0
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --ref)
      [ $# -ge 2 ] || usage
      ref=$2
      shift 2
      ;;
    --full) full=1; shift ;;
    --keep) keep=1; shift ;;
    -h | --help) usage ;;
    *) echo "check_fresh_machine: unknown argument '$1'" >&2; usage ;;
  esac
done

fail_early() {
  echo "check_fresh_machine: $*" >&2
  exit 2
}
[ "$(id -u)" -eq 0 ] ||
  fail_early "run this as root: it makes a Debian root with debootstrap, mounts in it" \
    "and enters it with chroot"
for tool in debootstrap chroot mount umount findmnt mknod git timeout realpath; do
  command -v "$tool" >/dev/null || fail_early "$tool is missing on this machine"
done

here=$(cd "$(dirname "$0")/.." && pwd)
lib=$here/scripts/lib/throwaway_root.sh
# shellcheck source=scripts/lib/throwaway_root.sh
. "$lib"
repo=$(git -C "$here" rev-parse --show-toplevel) ||
  fail_early "$here is not in a git repository"
commit=$(git -C "$repo" rev-parse --verify --quiet "$ref^{commit}") ||
  fail_early "$ref is not a commit of $repo"
subject=$(git -C "$repo" log -1 --format=%s "$commit")
short=${commit:0:12}

# A new user's login has umask 022, whatever this shell was started with.
umask 022

# --- Steps ---------------------------------------------------------------

step_names=()
step_results=()
step_logs=()
step_seconds=()
current_pid=
current_step=

duration() {  # duration SECONDS
  if [ "$1" -ge 60 ]; then
    printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
  else
    printf '%d s' "$1"
  fi
}

record() {  # record NAME RESULT LOG SECONDS
  step_names+=("$1")
  step_results+=("$2")
  step_logs+=("$3")
  step_seconds+=("$4")
}

# The log's text with each line feed shown as \n, for a message.
one_line() {
  awk 'NR > 1 { printf "\\n" } { printf "%s", $0 }' | head -c 400
}

# Passes when the step printed exactly TEXT (final line feeds aside).
expect_output() {  # expect_output LOG TEXT
  local got
  got=$(cat "$1")
  [ "$got" = "$2" ] && return 0
  echo "expected \"$(one_line <<<"$2")\", it printed \"$(one_line <<<"$got")\""
  return 1
}

# run_step NAME LIMIT CHECK WHAT COMMAND...
#
# Runs COMMAND (a program, or a function of scripts/lib/throwaway_root.sh or
# one exported from here) for at most LIMIT seconds, in its own process
# group, with standard input from /dev/null and its output in the step's log.
# WHAT is shown as the step's command. When it exits 0, CHECK looks at the
# log: "" nothing more; "expect:TEXT" the output is exactly TEXT; otherwise
# the name of a function called with the log that prints why the step failed
# and returns non-zero. Prints the step's result, with the log's tail when it
# failed; returns 0 when it passed.
run_step() {
  local name=$1 limit=$2 check=$3 what=$4
  shift 4
  local log
  log=$logs/$(printf '%02d' $((${#step_names[@]} + 1)))-$name.log
  echo
  echo "== $name: $what"
  local start=$SECONDS status=0 reason=
  current_step=$name
  # timeout puts the step in a process group of its own, which it ends at
  # the time limit; waiting on it in the background lets Ctrl-C reach this
  # shell's trap at once.
  timeout --kill-after=30 "$limit" \
    bash -c 'set -euo pipefail; . "$0"; "$@"' "$lib" "$@" </dev/null >"$log" 2>&1 &
  current_pid=$!
  wait "$current_pid" || status=$?
  current_pid=
  current_step=
  local took=$((SECONDS - start))
  if [ $status -ne 0 ]; then
    if [ $took -ge "$limit" ]; then
      reason="timed out after $(duration "$limit") (exit status $status)"
    else
      reason="exit status $status"
    fi
    local last
    last=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1 | cut -c 1-200)
    [ -z "$last" ] || reason="$reason: $last"
  elif [ -n "$check" ]; then
    if [[ $check == expect:* ]]; then
      reason=$(expect_output "$log" "${check#expect:}") || true
    elif ! reason=$("$check" "$log"); then
      [ -n "$reason" ] || reason="$check failed"
    else
      reason=
    fi
  fi
  if [ -z "$reason" ]; then
    echo "passed  $name ($(duration $took))"
    record "$name" passed "$log" "$took"
    return 0
  fi
  echo "FAILED  $name ($(duration $took)): $reason"
  echo "log: $log; its last lines:"
  tail -n 30 "$log" | sed 's/^/  | /'
  record "$name" "FAILED: $reason" "$log" "$took"
  return 1
}

# A step that cannot run: FAILED, with the reason in its log.
fail_step() {  # fail_step NAME REASON
  local log
  log=$logs/$(printf '%02d' $((${#step_names[@]} + 1)))-$1.log
  echo "$2" >"$log"
  echo
  echo "FAILED  $1: $2"
  record "$1" "FAILED: $2" "$log" 0
}

# A command line run in the clone, in a shell of a fresh login.
in_clone() {  # in_clone NAME LIMIT CHECK COMMAND-LINE [SHOWN-AS]
  run_step "$1" "$2" "$3" "${5:-$4}" \
    troot_run "$root" /bin/bash -c "cd /root/tarvo && $4"
}

# --- Making the fresh machine --------------------------------------------

# The bare copy in /srv/tarvo.git stands in for the project's public
# repository; the clone from it is made inside the root, by its own git.
clone_project() {  # clone_project ROOT REPO COMMIT
  git clone --bare --no-hardlinks --quiet "$2" "$1/srv/tarvo.git"
  troot_run "$1" /bin/bash -c '
    set -euo pipefail
    cd /root
    git clone /srv/tarvo.git tarvo
    cd tarvo
    if [ "$(git rev-parse HEAD)" != "$1" ]; then
      git -c advice.detachedHead=false checkout --detach "$1"
    fi
    [ "$(git rev-parse HEAD)" = "$1" ] || { echo "HEAD is not $1" >&2; exit 1; }
    git log -1 --format="checked out %H %s"' clone "$3"
}
export -f clone_project

prepare() {
  local mirror
  mirror=$(troot_mirror bookworm)
  run_step make-root 1200 "" "debootstrap --variant=minbase bookworm $root $mirror" \
    troot_create "$root" || return 1
  run_step mount 60 "" "/proc, /sys, /dev, /dev/pts, /dev/shm in the root" \
    troot_mount "$root" || return 1
  local install='apt-get update && apt-get install -y --no-install-recommends git ca-certificates'
  run_step install-git 1200 "" "$install" \
    troot_run "$root" /bin/bash -c "$install" || return 1
  run_step clone 300 "" "git clone, then commit $short, in /root/tarvo" \
    clone_project "$root" "$repo" "$commit" || return 1
}

# --- Checks of the project's steps ----------------------------------------

# The lines after the one starting with HEADER, up to "[exit status": what
# the demo shows of one run.
demo_section() {  # demo_section LOG HEADER
  awk -v h="$2" 'on && /^\[exit status/ { exit } on { print } index($0, h) == 1 { on = 1 }' "$1"
}

# The processes still running in the root, "pid command line" each. A Wine
# server without a client ends three seconds after the last one, so those
# that end within ten seconds are not counted.
left_processes() {
  local pids
  for _ in $(seq 100); do
    pids=$(troot_pids "$root")
    [ -n "$pids" ] || return 0
    sleep 0.1
  done
  # shellcheck disable=SC2086  # one pid a word
  _troot_describe $pids
}

# ", letters printed as '*' (F*hrt, ...)" when the text read from standard
# input has words with asterisks in them, the mark of characters the
# console's character set could not show.
starred() {
  local words
  words=$(LC_ALL=C.UTF-8 grep -oE '[[:alpha:]]*\*+[[:alpha:]]+|[[:alpha:]]+\*+' |
    sort -u | head -n 5 | tr '\n' ' ')
  [ -z "$words" ] || printf ", letters printed as '*' (%s...)" "${words% }"
}

# The demo ends with tarvo's usage or help in German and a failure message in
# Japanese, converted to UTF-8 for this terminal: real letters, not the
# message keys, question marks or asterisks of a missing locale or catalog.
check_demo() {  # check_demo LOG
  local log=$1 problems=() german japanese found left
  german=$(demo_section "$log" '$ LC_ALL=de_DE.UTF-8 tarvo')
  japanese=$(demo_section "$log" '$ LC_ALL=ja_JP.UTF-8 tarvo')
  if [ -z "$german" ]; then
    problems+=("it showed no output of '\$ LC_ALL=de_DE.UTF-8 tarvo'")
  else
    found=$(LC_ALL=C.UTF-8 grep -oE '[[:alpha:]]*[äöüÄÖÜß][[:alpha:]]*' <<<"$german" |
      sed -n 1p)
    if [ -n "$found" ]; then
      echo "  German: found \"$found\"" >&2
    else
      problems+=("tarvo's German output has no word with an umlaut$(starred <<<"$german")")
      problems+=(" it was \"$(one_line <<<"$german")\"")
    fi
  fi
  if [ -z "$japanese" ]; then
    problems+=("it showed no output of '\$ LC_ALL=ja_JP.UTF-8 tarvo'")
  else
    found=$(LC_ALL=C.UTF-8 grep -P '[\x{3040}-\x{30FF}\x{4E00}-\x{9FFF}]' <<<"$japanese" |
      sed -n 1p)
    if [ -n "$found" ]; then
      echo "  Japanese: found \"$found\"" >&2
    else
      problems+=("tarvo's Japanese output has no Japanese characters$(starred <<<"$japanese")")
      problems+=(" it was \"$(one_line <<<"$japanese")\"")
    fi
  fi
  left=$(left_processes)
  if [ -n "$left" ]; then
    problems+=("processes of the root still running after it: $(one_line <<<"$left")")
  fi
  [ ${#problems[@]} -eq 0 ] && return 0
  local IFS=';'
  echo "${problems[*]}"
  return 1
}

# "Executables land in build/<preset>/bin/", with tarvo's catalogs of nine
# languages, the code page tables, and the sample installation of nlsprint.
check_build() {  # check_build LOG
  local missing=() file
  for file in tarvo nlsprint tarvo-devserver mkcptable \
    CP850.UNI CP1252.UNI CP942.UNI CP949.UNI CP950.UNI CP1381.UNI CP37.UNI CP819.UNI \
    en/tarvo.properties de/tarvo.properties es/tarvo.properties fr/tarvo.properties \
    ja/tarvo.properties ko/tarvo.properties pt_BR/tarvo.properties \
    zh_CN/tarvo.properties zh_TW/tarvo.properties; do
    [ -f "$clone/build/native/bin/$file" ] || missing+=("build/native/bin/$file")
  done
  [ -x "$clone/build/native/nlsprint-sample/bin/nlsprint" ] ||
    missing+=(build/native/nlsprint-sample/bin/nlsprint)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "the build did not make ${missing[*]}"
  return 1
}

check_help_de() {  # check_help_de LOG
  local problems=()
  grep -q '^Aufruf:' "$1" || problems+=("no German usage (\"Aufruf:\")")
  grep -qF 'Führt einen Befehl auf dem Verwaltungsserver dieses Computers aus.' "$1" ||
    problems+=("no German help (\"Führt einen Befehl ...\")$(starred <"$1")")
  if grep -q 'QAFNLS' "$1"; then
    problems+=("message keys instead of text: $(grep -o 'QAFNLS[0-9]*' "$1" | sort -u | xargs)")
  fi
  [ ${#problems[@]} -eq 0 ] && return 0
  local IFS=';'
  echo "${problems[*]}"
  return 1
}

check_installed_tarvo() {  # check_installed_tarvo LOG
  [ -x "$root/usr/bin/tarvo" ] && return 0
  echo "apt installed no /usr/bin/tarvo"
  return 1
}

# The page's name line, as man formats it for a terminal without a tty.
check_man_tarvo() {  # check_man_tarvo LOG
  grep -qE '^NAME' "$1" && grep -qE '^ +tarvo ' "$1" && return 0
  echo "no manual page with a NAME section for tarvo"
  return 1
}

check_ctest() {  # check_ctest LOG
  grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$1" && return 0
  echo "no \"100% tests passed\" line for at least one test"
  return 1
}

check_packages() {  # check_packages LOG
  local kind missing=() found
  for kind in msi zip deb; do
    found=$(find "$clone/build/packages" -maxdepth 1 -name "*.$kind" 2>/dev/null | sed -n 1p)
    [ -n "$found" ] || missing+=(".$kind")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "build/packages/ has no ${missing[*]}" \
    "(it holds: $(ls -A "$clone/build/packages" 2>/dev/null | tr "\n" " "))"
  return 1
}

# --- The end: stop, unmount, remove, summary -------------------------------

interrupted=
finished=0
teardown_ok=1
teardown_note=

stop_current_step() {
  [ -n "$current_pid" ] || return 0
  echo "stopping the step $current_step"
  # timeout passes the signal on to the step's process group.
  kill -TERM "$current_pid" 2>/dev/null
  for _ in $(seq 100); do
    kill -0 -- "-$current_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$current_pid" 2>/dev/null
  wait "$current_pid" 2>/dev/null
  current_pid=
}

# The logs the project's scripts keep in the root (build/logs/, setup's apt
# logs in /tmp) are copied next to the steps' logs before the root goes.
save_project_logs() {
  local saved=$logs/root
  mkdir -p "$saved"
  [ ! -d "$clone/build/logs" ] || cp -r "$clone/build/logs" "$saved/build-logs"
  find "$root/tmp" -maxdepth 1 -name 'tarvo-setup.*.log' -exec cp {} "$saved/" \;
  echo "the project's own logs from the root: $saved"
}

teardown() {
  echo
  if [ ! -e "$root" ]; then
    teardown_note="no root was made"
    return 0
  fi
  save_project_logs ||
    echo "check_fresh_machine: copying the project's logs out of the root failed" >&2
  if [ $keep -eq 1 ]; then
    if troot_release "$root"; then
      teardown_note="root kept at $root: nothing runs or is mounted in it. As root, in $here:
  to enter it:  . scripts/lib/throwaway_root.sh && troot_mount $root && troot_run $root /bin/bash
  to remove it: . scripts/lib/throwaway_root.sh && troot_remove $root"
    else
      teardown_ok=0
      teardown_note="FAILED to stop and unmount the root at $root (see above)"
    fi
  elif troot_remove "$root"; then
    teardown_note="root removed (processes stopped, mounts gone)"
  else
    teardown_ok=0
    teardown_note="FAILED to remove the root at $root (see above); look at findmnt | grep $root"
  fi
  # Whatever the above said, nothing may be left mounted.
  local mounts
  mounts=$(troot_mounts "$root")
  if [ -n "$mounts" ]; then
    teardown_ok=0
    teardown_note="$teardown_note; STILL MOUNTED: ${mounts//$'\n'/ }"
  fi
}

summary() {
  local i all_passed=1
  echo
  echo "== summary: commit $commit ($subject)"
  for i in "${!step_names[@]}"; do
    if [ "${step_results[$i]}" = passed ]; then
      printf '%-8s %-24s %s\n' passed "${step_names[$i]}" "$(duration "${step_seconds[$i]}")"
    else
      all_passed=0
      printf '%-8s %-24s %s: %s\n         %-24s log: %s\n' FAILED "${step_names[$i]}" \
        "$(duration "${step_seconds[$i]}")" "${step_results[$i]#FAILED: }" "" "${step_logs[$i]}"
    fi
  done
  if [ -n "$interrupted" ]; then
    echo "INTERRUPTED ($interrupted)${current_step_at_signal:+ during $current_step_at_signal}"
  fi
  echo "teardown: $teardown_note"
  echo "total $(duration $((SECONDS - started))); logs in $logs"
  [ $all_passed -eq 1 ] && [ ${#step_names[@]} -gt 0 ]
}

current_step_at_signal=
# The one way out: stops what runs, removes the root (or releases it with
# --keep), prints the summary. The exit status is 0 only when the run got to
# its end, every step passed and the teardown left nothing behind.
finish() {
  local status=$?
  # The teardown runs to its end; it takes seconds.
  trap '' INT TERM HUP
  trap - EXIT
  set +e
  stop_current_step
  teardown
  summary
  local steps_passed=$?
  if [ $finished -eq 0 ] && [ -z "$interrupted" ]; then
    echo "check_fresh_machine: stopped early (exit status $status)" >&2
  fi
  if [ $status -eq 0 ] &&
    { [ $finished -eq 0 ] || [ $steps_passed -ne 0 ] || [ $teardown_ok -eq 0 ]; }; then
    status=1
  fi
  echo "result: $([ $status -eq 0 ] && echo passed || echo FAILED)"
  exit $status
}

on_signal() {  # on_signal NAME STATUS
  interrupted=$1
  current_step_at_signal=$current_step
  echo
  echo "check_fresh_machine: $1 received; cleaning up" >&2
  exit "$2"
}

# --- The run ---------------------------------------------------------------

work=$(realpath "$(mktemp -d /var/tmp/tarvo-fresh.XXXXXX)")
chmod 755 "$work"
root=$work/root
logs=$work/logs
mkdir "$logs"
clone=$root/root/tarvo
started=$SECONDS
trap finish EXIT
trap 'on_signal SIGINT 130' INT
trap 'on_signal SIGTERM 143' TERM
trap 'on_signal SIGHUP 129' HUP

echo "checking commit $commit ($subject)"
if [ "$ref" = HEAD ] && [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  echo "note: $repo has uncommitted changes; they are not part of the check"
fi
echo "root: $root"
echo "logs: $logs"

if ! prepare; then
  fail_step project-steps "not run: the fresh machine could not be made (see the steps above)"
  finished=1
  exit 1
fi

in_clone demo 3600 check_demo 'scripts/demo.sh' || true
in_clone demo-windows 3600 check_demo 'scripts/demo.sh --windows' || true

# The README's examples, in its order: the build command of "Commands", the
# German help of "tarvo's messages", and the session of "Running nlsprint",
# each line in a shell of its own after the session's first two lines.
in_clone readme-build 3600 check_build \
  'cmake --preset native && cmake --build --preset native' || true
in_clone readme-tarvo-help-de 60 check_help_de \
  'LOCPATH=build/native/test_locales LC_ALL=de_DE.UTF-8 \
    build/native/bin/tarvo -h' || true
session='d=build/native/nlsprint-sample; export LC_ALL=C.UTF-8; '
nlsprint_example() {  # nlsprint_example NAME CHECK COMMAND-LINE
  in_clone "$1" 60 "$2" "$session$3" "$3" || true
}
nlsprint_example readme-nlsprint-de 'expect:Der Dienst läuft.' \
  'LANG=de_DE $d/bin/nlsprint $d QAFNLS501'
nlsprint_example readme-nlsprint-fr 'expect:Paramètres enregistrés dans : /etc/agent.conf' \
  'LANG=fr_FR $d/bin/nlsprint $d QAFNLS503 /etc/agent.conf'
nlsprint_example readme-nlsprint-ja 'expect:サービス「agent」は停止しました。' \
  'LANG=ja_JP $d/bin/nlsprint $d QAFNLS502'
nlsprint_example readme-nlsprint-english \
  "expect:This message is available in English only."$'\n'"0" \
  'LANG=de_DE $d/bin/nlsprint $d QAFNLS506; echo $?'
nlsprint_example readme-nlsprint-empty 'expect:253' \
  'LANG=ko_KR $d/bin/nlsprint $d QAFNLS505; echo $?'
nlsprint_example readme-nlsprint-caches \
  "expect:$(printf '%s\n' . .. .qafnlsdeUTF-8 .qafnlsfrUTF-8 .qafnlsjaUTF-8 .qafnlskoUTF-8)" \
  'ls -a $d/tempdata'
nlsprint_example readme-nlsprint-big5 'expect:服務正在執行。' \
  'LOCPATH=build/native/test_locales LANG=zh_TW LC_ALL=zh_TW.BIG5 \
    $d/bin/nlsprint $d QAFNLS501 | iconv -f BIG5 -t UTF-8'
in_clone readme-nlsprint-ctest 1800 check_ctest \
  "ctest --preset native -R 'nlsprint|entry_scan' --output-on-failure" || true

# "Install": the packages, then the client's package and its manual page as
# the README installs them (with -y for the answer a user types).
if [ -f "$clone/scripts/package.sh" ]; then
  in_clone package 3600 check_packages 'scripts/package.sh' || true
else
  fail_step package "scripts/package.sh does not exist in commit $short"
fi
in_clone readme-install-deb 600 check_installed_tarvo \
  'apt install -y ./build/packages/tarvo_1.0.0_amd64.deb' || true
in_clone readme-man-tarvo 60 check_man_tarvo 'man tarvo' || true

if [ $full -eq 1 ]; then
  in_clone test 10800 "" 'scripts/test.sh' || true
fi

finished=1
exit 0
