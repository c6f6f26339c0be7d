#!/usr/bin/env bash
# Builds the Debian packages from a native build tree:
#
#   packaging/debian/build_debs.sh <build-dir> <out-dir>
#
#   tarvo            the client, with its catalogs and code page tables
#   nlsprint         the message printer, its tables and sample catalogs
#   tarvo-devserver  the development stand-in for the management server
#
# Each package is its install component (`cmake --install --component`),
# with stripped programs, compressed manual pages, a copyright file and a
# changelog, and the library dependencies that dpkg-shlibdeps finds.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 <build-dir> <out-dir>" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "build_debs: no project version in $build/CMakeCache.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
maintainer="tarvo developers <tarvo-dev@ostrel.example>"
# The changelog's date is the commit's, so that the same sources give the
# same packages.
date=$(git -C "$here" log -1 --format=%cD 2>/dev/null || date -R)

work=$(mktemp -d /tmp/tarvo-debs.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The package's fields that differ: section, short and long description,
# and relations beyond the libraries.
describe() {  # describe <package>
  case $1 in
    tarvo)
      section=admin relations=""
      summary="command-line client of the local management server"
      long="tarvo runs commands of the management server on this machine from
the shell: it works out who the user is (options, stored credentials,
prompts or the account), connects to the server on 127.0.0.1, and serves
the server's requests (printing, reading lines, environment, current
directory, uploads) until the server returns the command's exit status,
which becomes its own. Its messages come in nine languages." ;;
    nlsprint)
      section=admin relations=""
      summary="print one localized message of the management product"
      long="nlsprint prints a message of the management product's catalogs in
the user's language and the terminal's character set. It converts a
language's catalog once, keeps the result in the installation's cache and
falls back to English. The package holds the program, the code page
tables it converts through and sample catalogs." ;;
    tarvo-devserver)
      section=devel relations="Suggests: tarvo"
      summary="development stand-in for the management server"
      long="tarvo-devserver speaks the management server's protocol on
127.0.0.1 with a handful of commands (echo, questions, environment,
uploads, exit statuses), for developing and testing tarvo without the
real server. It is not a management server: never use it in production." ;;
  esac
}

# The library dependencies of every ELF file below a folder, as a Depends
# value. dpkg-shlibdeps runs in a source package's folder, with the
# package's files staged in debian/<package>/.
mkdir -p "$work/debian"
{
  printf 'Source: tarvo\n'
  printf '\nPackage: %s\nArchitecture: any\n' tarvo nlsprint tarvo-devserver
} >"$work/debian/control"
library_depends() {  # library_depends <staged-root>
  local root=$1 elf=()
  while IFS= read -r -d '' file; do
    if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
      elf+=("${file#"$work"/}")
    fi
  done < <(find "$root" -type f -perm -u+x -print0)
  [ ${#elf[@]} -gt 0 ] || return 0
  (cd "$work" && dpkg-shlibdeps -O "${elf[@]}") |
    sed -n 's/^shlibs:Depends=//p'
}

build_package() {  # build_package <package>
  local package=$1 stage=$work/debian/$1
  describe "$package"
  DESTDIR=$stage cmake --install "$build" --prefix /usr --component "$package" >/dev/null

  # Programs without symbols, as Debian ships them.
  while IFS= read -r -d '' file; do
    if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
      strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"
    fi
  done < <(find "$stage" -type f -perm -u+x -print0)
  if [ -d "$stage/usr/share/man" ]; then
    find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
  fi

  local doc=$stage/usr/share/doc/$package
  mkdir -p "$doc"
  cp "$here/copyright" "$doc/copyright"
  printf '%s (%s) unstable; urgency=medium\n\n  * Version %s.\n\n -- %s  %s\n' \
    "$package" "$version" "$version" "$maintainer" "$date" | gzip -9n >"$doc/changelog.gz"

  if [ -f "$here/overrides/$package" ]; then
    mkdir -p "$stage/usr/share/lintian/overrides"
    cp "$here/overrides/$package" "$stage/usr/share/lintian/overrides/$package"
  fi

  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage" -type f -exec chmod go-w,a+r {} +

  # dpkg-shlibdeps knows a package's files by the DEBIAN folder above them.
  mkdir -p "$stage/DEBIAN"
  local depends
  depends=$(library_depends "$stage")
  (cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
  {
    echo "Package: $package"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
    [ -z "$depends" ] || echo "Depends: $depends"
    [ -z "$relations" ] || echo "$relations"
    echo "Section: $section"
    echo "Priority: optional"
    echo "Description: $summary"
    sed 's/^/ /' <<<"$long"
  } >"$stage/DEBIAN/control"
  chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

  dpkg-deb --root-owner-group -Zxz --build "$stage" \
    "$out/${package}_${version}_${arch}.deb" >/dev/null
  echo "$out/${package}_${version}_${arch}.deb"
}

for package in tarvo nlsprint tarvo-devserver; do
  build_package "$package"
done
