#!/usr/bin/env bash
# Trailing blanks, CR LF line ends and missing final newlines in tracked text
# files. Byte-exact fixtures (tests/fixtures/, marked -text) are exempt.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
while IFS= read -r -d '' f; do
  case "$f" in tests/fixtures/*|fuzz/corpus/*) continue ;; esac
  grep -Iq . "$f" 2>/dev/null || continue   # binary or empty
  if grep -nE '[[:blank:]]+$' "$f" | head -n 3 | sed "s|^|$f:|" | grep .; then
    echo "  trailing blanks in $f" >&2; status=1
  fi
  if grep -q $'\r' "$f"; then echo "$f: CR LF line ends" >&2; status=1; fi
  if [ -n "$(tail -c 1 "$f")" ]; then echo "$f: no final newline" >&2; status=1; fi
done < <(git ls-files -z --cached --others --exclude-standard)

[ $status -eq 0 ] && echo "whitespace: clean"
exit $status
