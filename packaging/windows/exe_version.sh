#!/usr/bin/env bash
# Prints one string of a Windows executable's version resource, such as
# ProductVersion or FileVersion.
#
#   packaging/windows/exe_version.sh <file.exe> <name>
#
# The resource keeps each name and its value as UTF-16 strings, the value
# right after its name; wrestool (icoutils) takes the resource out and
# strings lists its UTF-16 strings in order.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: exe_version.sh <file.exe> <name>" >&2
  exit 2
fi
exe=$1 name=$2
command -v wrestool >/dev/null || {
  echo "exe_version.sh: wrestool not found (apt-get install icoutils)" >&2
  exit 2
}
[ -f "$exe" ] || { echo "exe_version.sh: no file $exe" >&2; exit 2; }

resource=$(wrestool --extract --raw --type=16 "$exe" | strings -e l -n 1)
if [ -z "$resource" ]; then
  echo "exe_version.sh: $exe has no version resource" >&2
  exit 1
fi
value=$(awk -v name="$name" 'found { print; exit } $0 == name { found = 1 }' \
  <<<"$resource")
if [ -z "$value" ]; then
  echo "exe_version.sh: the version resource of $exe has no $name" >&2
  exit 1
fi
printf '%s\n' "$value"
