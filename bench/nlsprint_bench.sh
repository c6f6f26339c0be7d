#!/usr/bin/env bash
# Whole-process time of nlsprint printing one message of a 2000-message
# catalog, beside GNU gettext printing the same message from a .mo catalog
# of the same 2000 messages, in one run on one machine:
#
#   warm   nlsprint with its cache in place
#   first  nlsprint that finds no cache: converts the catalog, writes the
#          cache, then reads it (the cache is removed before each run)
#   gettext, and /bin/true as the floor of starting a process
#
#   bench/nlsprint_bench.sh [build-dir]     default: build/native
#
# Needs a native build (nlsprint, the tables and the test locales), gettext
# and msgfmt (Debian gettext-base, gettext). Uses hyperfine when present,
# else a timed loop. Never a test: it reports figures.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build/native}
nlsprint=$build/bin/nlsprint
tables=$build/tables/lower_case
locales=$build/test_locales
for need in "$nlsprint" "$tables/cp1252.uni" "$locales/de_DE.UTF-8"; do
  if [ ! -e "$need" ]; then
    echo "nlsprint_bench: $need is missing; build the native preset first" >&2
    exit 1
  fi
done
for tool in gettext msgfmt; do
  command -v $tool >/dev/null || {
    echo "nlsprint_bench: $tool is missing (Debian gettext-base, gettext: scripts/setup.sh bench)" >&2
    exit 1
  }
done

work=$(mktemp -d)
trap '[ -n "${NLSPRINT_BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
install=$work/install
mkdir -p "$install/bin/.nls/de" "$install/tempdata" "$work/locale/de/LC_MESSAGES"
cp "$tables/cp1252.uni" "$install/bin/"

# The same 2000 German messages (Latin-1 letters, so code page 1252 bytes)
# for both: a properties catalog keyed QAFNLS<n>, and a .po file keyed by
# the English text, compiled with msgfmt.
count=2000
awk -v n=$count 'BEGIN {
  for (i = 0; i < n; i++)
    printf "QAFNLS%d=Nachricht %d: Der Dienst \"agent\" l\xe4uft nicht; bitte pr\xfcfen Sie die Einstellungen.\n", 10000 + i, i
}' > "$install/bin/.nls/de/.qafnls"
awk -v n=$count 'BEGIN {
  print "msgid \"\""
  print "msgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\""
  for (i = 0; i < n; i++) {
    printf "\nmsgid \"Message %d: the service \\\"agent\\\" is not running; check the settings.\"\n", i
    printf "msgstr \"Nachricht %d: Der Dienst \\\"agent\\\" l\xe4uft nicht; bitte pr\xfcfen Sie die Einstellungen.\"\n", i
  }
}' > "$work/bench.po"
msgfmt -o "$work/locale/de/LC_MESSAGES/nlsbench.mo" "$work/bench.po"

last=$((count - 1))
key=QAFNLS$((10000 + last))
msgid="Message $last: the service \"agent\" is not running; check the settings."
cache=$install/tempdata/.qafnlsdeUTF-8
# The shell itself cannot switch to the build's locales (it would say so):
# the variables are for the programs it starts.
{ export LOCPATH=$PWD/$locales LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8; } 2>/dev/null
export LANGUAGE=de TEXTDOMAINDIR=$work/locale TEXTDOMAIN=nlsbench

# Both print the same line; checked before timing.
a=$("$nlsprint" "$install" "$key")
b=$(gettext "$msgid")
echo "nlsprint: $a"
echo "gettext:  $b"
if [ "$a" != "$b" ]; then
  echo "nlsprint_bench: the two print different texts" >&2
  exit 1
fi
echo "catalog: $count messages, $(wc -c < "$install/bin/.nls/de/.qafnls") bytes;" \
     ".mo: $(wc -c < "$work/locale/de/LC_MESSAGES/nlsbench.mo") bytes"
echo

runs=${NLSPRINT_BENCH_RUNS:-1000}
if command -v hyperfine >/dev/null; then
  # One --prepare per command (given once, it would run before every
  # command): only the first run's removes the cache.
  hyperfine -N --warmup 50 --runs "$runs" --export-csv "$work/times.csv" \
    -n "true (process floor)" --prepare true "/bin/true" \
    -n "gettext" --prepare true "gettext -d nlsbench '$msgid'" \
    -n "nlsprint warm" --prepare true "$nlsprint $install $key" \
    -n "nlsprint first run" --prepare "rm -f $cache" "$nlsprint $install $key"
  echo
  # The same figures in microseconds, beside gettext's median.
  LC_ALL=C awk -F, 'NR > 1 { name[NR] = $1; mean[NR] = $2; median[NR] = $4; min[NR] = $7
                    if ($1 == "gettext") base = $4 }
           END { printf "%-22s %9s %9s %9s %10s\n", "", "mean us", "median us", "min us", "median/gettext"
                 for (i = 2; i <= NR; i++)
                   printf "%-22s %9.0f %9.0f %9.0f %10.2f\n", name[i], mean[i] * 1e6,
                          median[i] * 1e6, min[i] * 1e6, median[i] / base }' "$work/times.csv"
else
  # A timed loop: the shell's fork and exec are in every figure alike, and
  # the first-run loop's cache removal is measured on its own and taken off.
  now() { date +%s%N; }
  per_run() {  # per_run <label> <command...>
    local label=$1 start end
    shift
    start=$(now)
    for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
    end=$(now)
    echo $(((end - start) / runs / 1000))
  }
  first_run() { rm -f "$cache"; "$nlsprint" "$install" "$key"; }
  remove_only() { rm -f "$cache"; }
  t_true=$(per_run true /bin/true)
  t_gettext=$(per_run gettext gettext -d nlsbench "$msgid")
  t_warm=$(per_run warm "$nlsprint" "$install" "$key")
  t_first=$(( $(per_run first first_run) - $(per_run rm remove_only) ))
  printf '%-22s %6d us\n' "true (process floor)" "$t_true" gettext "$t_gettext" \
    "nlsprint warm" "$t_warm" "nlsprint first run" "$t_first"
fi
