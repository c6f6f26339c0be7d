#!/usr/bin/env bash
# Operating-system calls belong in common/platform/ (the product's platform
# layer) and testing/ (the tests' helpers) only; the unit tests of code
# built for both platforms reach the system through those two as well.
# nlsprint is Linux-only and may call POSIX directly; devtools/, tests/ and
# benchmarks are native-only helpers and are not fenced.
set -uo pipefail
cd "$(dirname "$0")/.."

banned='#[[:space:]]*if(def)?[[:space:]]+_WIN32|defined\(_WIN32\)|<windows\.h>|<winsock2?\.h>|<unistd\.h>|<termios\.h>|<pwd\.h>|\bReg[A-Z][A-Za-z]+Ex?A?\(|\bWSA[A-Z][A-Za-z]*\(|SHGetFolderPath|\b_getch\(|\b_putch\(|\bsocket\(|\btcsetattr\(|\btcgetattr\(|\bgetpwuid\(|\breadlink\(|CreateFileMapping|GetModuleFileName'

hits=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' |
  grep -vE '^(common/platform/|testing/|tools/nlsprint/|devtools/|bench/|fuzz/|tests/)' |
  xargs -r grep -nE "$banned" 2>/dev/null)

if [ -n "$hits" ]; then
  echo "platform calls outside common/platform/ and testing/:" >&2
  printf '%s\n' "$hits" >&2
  exit 1
fi
echo "platform fence: holds"
