#!/usr/bin/env bash
# The real client against a hostile server: session after session of random
# valid and invalid commands, unknown codes, negative, zero, huge and short
# lengths, closes and resets at random offsets (tests/stress/hostile_server.cpp
# makes the plans from a fixed seed). Every session must end by itself within
# the session time-out (the server has always ended its side long before),
# with exactly the status the server's plan calls for, no signal, no
# sanitizer report and no failed allocation; natively within the memory
# budget.
#
#   hostile_server.sh <mode> <tarvo> <hostile_server> <stress_run> [sessions] [seed] [first]
#
# A session's plan depends only on the seed and its number: [first] repeats
# a run from session <first> on.
# mode native: the address space is limited to 72 MiB (64 MiB of budget and
#   the 8 MiB upload buffer for standard input), so a client that allocates
#   what a server announces fails its allocation ("malloc:", status 125),
#   counted as a budget failure. The largest RSS is reported.
# mode asan: the sanitizer build; its shadow memory needs terabytes of
#   address space, so this one check is left out there (the RSS is reported
#   but is the sanitizer's as much as the client's).
# mode wine: tarvo.exe under Wine (scripts/wine_run.sh, prefix
#   $TARVO_WINEPREFIX, default the build tree's); memory is not measured, the
#   RSS being Wine's. The script sets the prefix's settings key and port file
#   and removes them at the end.
#
# The long run (short runs are CTest tests hostile_server_native, _asan, _wine):
#   scripts/stress/hostile_server.sh native build/native/bin/tarvo \
#     build/native/bin/hostile_server build/native/bin/stress_run 2000
#   scripts/stress/hostile_server.sh asan build/asan/bin/tarvo \
#     build/asan/bin/hostile_server build/asan/bin/stress_run 2000
#   scripts/stress/hostile_server.sh wine build/windows/bin/tarvo.exe \
#     build/native/bin/hostile_server build/native/bin/stress_run 200
#
# Prints one line per failed session and a summary; exits 1 when a session
# failed, 2 when the run could not be set up.
set -uo pipefail

usage="usage: hostile_server.sh <native|asan|wine> <tarvo> <hostile_server> <stress_run> [sessions] [seed] [first]"
mode=${1:?$usage}
tarvo=${2:?$usage}
server=${3:?$usage}
runner=${4:?$usage}
sessions=${5:-100}
seed=${6:-15}
first=${7:-0}

here=$(cd "$(dirname "$0")" && pwd)
# Wine's start-up may stall for seconds now and then; the sanitizer build is
# slower. Sessions themselves take milliseconds.
case $mode in
  native) session_ms=5000 address_space=$((72 << 20)) ;;
  asan) session_ms=15000 address_space= ;;
  wine) session_ms=30000 address_space= ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
for program in "$tarvo" "$server" "$runner"; do
  if [ ! -x "$program" ]; then
    echo "hostile_server.sh: $program is missing; build it first" \
      "(the Windows run takes the server and runner from the native build)" >&2
    exit 2
  fi
done
# The client runs in a working directory of its own.
tarvo=$(realpath "$tarvo") server=$(realpath "$server") runner=$(realpath "$runner")

work=$(mktemp -d /tmp/hostile_server.XXXXXX) || exit 2
server_pid=
reg_key='HKLM\SOFTWARE\Ostrel\Velmar\CurrentVersion'
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  if [ "$mode" = wine ] && [ -n "${wine_docs:-}" ]; then
    rm -f "$wine_docs/tarvoconfig.prop"
    "$here/../wine_run.sh" reg.exe delete "$reg_key" /f >/dev/null 2>&1 </dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 2' INT TERM

mkdir -p "$work/install/data" "$work/install/log" "$work/cwd" "$work/home/Documents"
head -c 8 /dev/urandom >"$work/install/data/CLISocketKey.dat"
# What commands 12, 13 and 40 read: a few lines of standard input and a
# small file in the working directory. Every fourth session has one byte
# less than the 8 MiB that an upload of standard input may hold, so that the
# upload buffer's growth is counted in the budget too.
printf 'first line\nsecond line %%s\n\nlast line without end' >"$work/stdin"
{
  cat "$work/stdin"
  head -c $((8388608 - 1 - $(stat -c %s "$work/stdin"))) /dev/zero | tr '\0' 'x'
} >"$work/stdin.large"
head -c 10000 /dev/urandom >"$work/cwd/upload.bin"

# The client's surroundings. The user and password come from the command
# line, so no stored credentials and no prompt take part.
# An environment entry longer than the client's 8190-byte working copy
# comes whole in the reply to command 32.
client_env=(HOME="$work/home" PATH=/usr/bin:/bin USER="$(id -un)" LANG=C
  TARVO_STRESS_VAR=stress-value
  TARVO_STRESS_LONG="$(head -c 20000 /dev/zero | tr '\0' 'v')")
client=("$tarvo")
if [ "$mode" = wine ]; then
  if [ -z "${TARVO_WINEPREFIX:-}" ]; then
    TARVO_WINEPREFIX=$(cd "$(dirname "$tarvo")/.." && pwd)/wineprefix
  fi
  export TARVO_WINEPREFIX
  winpath() { printf 'Z:%s' "${1//\//\\}"; }
  if ! "$here/../wine_run.sh" reg.exe add "$reg_key" /v Root \
    /d "$(winpath "$work/install/")" /f >/dev/null 2>&1 </dev/null; then
    echo "hostile_server.sh: cannot set the settings key in $TARVO_WINEPREFIX" >&2
    exit 2
  fi
  wine_docs=$TARVO_WINEPREFIX/drive_c/users/$(id -un)/Documents
  mkdir -p "$wine_docs"
  port_file=$wine_docs/tarvoconfig.prop
  client_env+=(TARVO_WINEPREFIX="$TARVO_WINEPREFIX")
  client=("$here/../wine_run.sh" "$tarvo")
else
  printf 'Root=%s/install/\n' "$work" >"$work/registry"
  client_env+=(TARVO_REGISTRY="$work/registry")
  port_file=$work/home/Documents/tarvoconfig.prop
fi

mkfifo "$work/server.fifo" || exit 2
"$server" --key "$work/install/data/CLISocketKey.dat" --seed "$seed" \
  --sessions "$sessions" --first "$first" --wait-ms "$session_ms" \
  >"$work/server.fifo" 2>"$work/server.err" &
server_pid=$!
exec 3<"$work/server.fifo"
if ! read -r -t 10 -u 3 line || [[ $line != "listening on 127.0.0.1:"* ]]; then
  echo "hostile_server.sh: the server did not start:" >&2
  cat "$work/server.err" >&2
  exit 2
fi
printf 'port=%s\n' "${line##*:}" >"$port_file"

# Messages that mean an allocation failed (the C library's error print after
# the client's fixed prefixes), and sanitizer reports.
alloc_failure='^(malloc|malloc2|stdin_buff malloc|stdin_buff realloc|des_data malloc|des_buf malloc|key malloc): '
sanitizer_report='ERROR: (Address|Leak)Sanitizer|runtime error:'

failed=0 hangs=0 signals=0 statuses=0 sanitizer=0 budget=0 server_errors=0
ended=0 unknown=0 broken=0 max_rss=0
fail() { # <session> <kind> <text>
  failed=$((failed + 1))
  printf 'session %s: %s: %s\n' "$1" "$2" "$3"
  if [ -s "$work/err" ]; then
    printf '  stderr: %s\n' "$(tail -c 400 "$work/err" | tr '\n' '|')"
  fi
}

start=$SECONDS
for ((i = first; i < first + sessions; i++)); do
  run=$(cd "$work/cwd" && env -i "${client_env[@]}" "$runner" \
    ${address_space:+--as "$address_space"} --timeout-ms "$session_ms" \
    --in "$work/stdin$( ((i % 4 == 3)) && echo .large)" --out "$work/out" --err "$work/err" \
    -- "${client[@]}" -user stress -pw secret hostile "$i")
  # The server's line comes once it has ended its side of the session.
  if ! read -r -t $((session_ms / 1000 + 5)) -u 3 _ n expect code verdict what; then
    if kill -0 "$server_pid" 2>/dev/null; then
      fail "$i" server "no report from the server (still running)"
    else
      wait "$server_pid"
      fail "$i" server "no report from the server (ended with status $?)"
      server_pid=
    fi
    cat "$work/server.err"
    break
  fi
  if [ "$n" != "$i" ]; then
    fail "$i" server "the server reported session $n"
    break
  fi
  read -r how value rss <<<"$run"
  [ "$how" = timeout ] && rss=$value
  ((rss > max_rss)) && max_rss=$rss
  if [[ $what == *" end status "* ]]; then
    ended=$((ended + 1))
  elif [ "$code" != - ]; then
    unknown=$((unknown + 1))
  else
    broken=$((broken + 1))
  fi

  if [ "$how" = timeout ]; then
    hangs=$((hangs + 1))
    fail "$i" hang "still running after $session_ms ms ($what)"
  elif [ "$how" = signal ]; then
    signals=$((signals + 1))
    fail "$i" signal "killed by signal $value ($what)"
  elif [ "$how" != exit ]; then
    fail "$i" runner "$run"
  elif grep -Eq "$sanitizer_report" "$work/err"; then
    sanitizer=$((sanitizer + 1))
    fail "$i" sanitizer "report on stderr ($what)"
  elif grep -Eq "$alloc_failure" "$work/err"; then
    budget=$((budget + 1))
    fail "$i" budget "allocation failed, status $value ($what)"
  elif [ "$value" != "$expect" ]; then
    statuses=$((statuses + 1))
    fail "$i" status "status $value, expected $expect ($what)"
  elif [ "$code" != - ] && ! grep -Eq $'\t'"$code"$'\r?$' "$work/err"; then
    statuses=$((statuses + 1))
    fail "$i" status "code $code not named on stderr ($what)"
  elif [ "$verdict" != ok ]; then
    server_errors=$((server_errors + 1))
    fail "$i" server "$what"
  fi
done
ran=$((i - first))
wall=$((SECONDS - start))

case $mode in
  wine) memory="memory not measured under Wine" ;;
  asan) memory="max RSS $max_rss KiB (sanitizer build; address space not limited)" ;;
  *) memory="max RSS $max_rss KiB (address space limited to $((address_space >> 20)) MiB)" ;;
esac
echo "hostile server ($mode, seed $seed): $ran of $sessions sessions in ${wall} s," \
  "$failed failed (hangs $hangs, signals $signals, wrong status $statuses," \
  "sanitizer $sanitizer, budget $budget, server-side $server_errors);" \
  "ended by status $ended, unknown code $unknown, broken $broken; $memory"
[ "$failed" -eq 0 ] && [ "$ran" -eq "$sessions" ]
