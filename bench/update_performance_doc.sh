#!/usr/bin/env bash
# Puts the latest table and chart of bench/run_all.sh into the performance
# document: the part of <doc> between the "figures begin" and "figures end"
# marks is replaced by the machine's description and <out>/table.md, and
# <out>/performance.svg is copied to <chart>.
#
#   bench/update_performance_doc.sh <out-dir> <doc> <chart>
set -euo pipefail
out=$1
doc=$2
chart=$3

grep -q '^<!-- figures begin -->$' "$doc" && grep -q '^<!-- figures end -->$' "$doc" || {
  echo "update_performance_doc: $doc lacks the figures marks" >&2
  exit 1
}

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
{
  echo "<!-- figures begin -->"
  changes=
  git diff --quiet HEAD -- . ':!doc' || changes=' (with uncommitted changes)'
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD)$changes:"
  echo
  echo "- machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
       "$(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory," \
       "Linux $(uname -r), $(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "- compiler: $(c++ --version | head -n 1); peers: $(openssl version | cut -d' ' -f1-2)," \
       "ICU $(pkg-config --modversion icu-uc 2>/dev/null || echo '?')," \
       "$(java -version 2>&1 | head -n 1 | tr -d '"'), $(gettext --version | head -n 1)," \
       "nc (netcat-openbsd $(dpkg-query -W -f='${Version}' netcat-openbsd 2>/dev/null || echo '?'))"
  echo "- load average when the table was written: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  cat "$out/table.md"
  echo
  echo "![Ours against each peer]($(basename "$chart"))"
  echo "<!-- figures end -->"
} >"$figures"

awk -v figures="$figures" '
  $0 == "<!-- figures begin -->" { while ((getline line < figures) > 0) print line; skip = 1; next }
  $0 == "<!-- figures end -->" { skip = 0; next }
  !skip { print }' "$doc" >"$doc.new"
mv "$doc.new" "$doc"
cp "$out/performance.svg" "$chart"
echo "update_performance_doc: $doc and $chart updated"
