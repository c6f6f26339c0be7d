#!/usr/bin/env bash
# Whole-process time of nlsprint printing one message of a 2000-message
# catalog, beside GNU gettext printing the same message from a .mo catalog
# of the same 2000 messages, compared in alternating rounds by
# compare_processes (bench/compare/compare_processes.cpp). Rows:
#
#   nlsprint_warm       nlsprint with its cache in place        goal <= 0.90
#   nlsprint_first_run  nlsprint that finds no cache: converts the catalog,
#                       writes the cache, then reads it (the cache is
#                       removed, untimed, before each run)      goal <= 1.30
#   true_floor          /bin/true beside gettext: what starting a process
#                       costs here (no goal)
#
#   bench/nlsprint_bench.sh [build-dir] [--rounds=N]   default: build/release
#
# NLSPRINT_BENCH_KEEP=1 keeps the work folder.
#
# Builds what it needs in the build directory (nlsprint, the code page
# tables, the test locales and compare_processes; the release preset is
# configured when build/release is not). Needs gettext and msgfmt (Debian
# gettext-base, gettext: scripts/setup.sh bench). Never a test: it reports
# figures; it fails only when the two programs print different lines.
set -euo pipefail

cd "$(dirname "$0")/.."
build=build/release
rounds=()
for arg in "$@"; do
  case $arg in
    --rounds=*) rounds=("$arg") ;;
    *) build=$arg ;;
  esac
done
if [ ! -f "$build/build.ninja" ] && [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" -j2 --target nlsprint code_page_tables test_locales \
  compare_processes >/dev/null

# NLSPRINT_BENCH_PROGRAM: another nlsprint to time (an older build, to
# compare before and after in one sitting).
nlsprint=${NLSPRINT_BENCH_PROGRAM:-$PWD/$build/bin/nlsprint}
compare=$PWD/$build/bin/compare_processes
tables=$build/tables/lower_case
locales=$PWD/$build/test_locales
for need in "$nlsprint" "$compare" "$tables/cp1252.uni" "$locales/de_DE.UTF-8"; do
  if [ ! -e "$need" ]; then
    echo "nlsprint_bench: $need is missing after the build" >&2
    exit 1
  fi
done
for tool in gettext msgfmt; do
  command -v $tool >/dev/null || {
    echo "nlsprint_bench: $tool is missing (Debian gettext-base, gettext: scripts/setup.sh bench)" >&2
    exit 1
  }
done
gettext_path=$(command -v gettext)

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
{ export LOCPATH=$locales LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8; } 2>/dev/null
export LANGUAGE=de TEXTDOMAINDIR=$work/locale TEXTDOMAIN=nlsbench

# Both print the same line, from a first run and from a warm one; checked
# before timing.
rm -f "$cache"
a_first=$("$nlsprint" "$install" "$key")
a_warm=$("$nlsprint" "$install" "$key")
b=$("$gettext_path" "$msgid")
echo "nlsprint: $a_warm" >&2
echo "gettext:  $b" >&2
if [ "$a_first" != "$b" ] || [ "$a_warm" != "$b" ]; then
  echo "nlsprint_bench: the two print different texts" >&2
  exit 1
fi
echo "catalog: $count messages, $(wc -c < "$install/bin/.nls/de/.qafnls") bytes;" \
     ".mo: $(wc -c < "$work/locale/de/LC_MESSAGES/nlsbench.mo") bytes" >&2

"$compare" --name=nlsprint_warm --goal='<=0.90' "${rounds[@]}" \
  -- "$nlsprint" "$install" "$key" -- "$gettext_path" "$msgid"
"$compare" --name=nlsprint_first_run --goal='<=1.30' "${rounds[@]}" \
  --ours_remove="$cache" \
  -- "$nlsprint" "$install" "$key" -- "$gettext_path" "$msgid"
"$compare" --name=true_floor "${rounds[@]}" \
  -- /bin/true -- "$gettext_path" "$msgid"
