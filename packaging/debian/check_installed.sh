#!/usr/bin/env bash
# Runs inside a fresh Debian root, as root: installs the packages as a user
# would, uses each program the way its manual page shows, removes the
# packages and checks that nothing of them remains.
#
#   check_installed.sh <folder with the .deb files>
#
# Prints one line per check and exits non-zero when any failed.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 <deb-folder>" >&2; exit 2; }
debs=$1
failures=0
pass() { echo "PASS $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
expect_output() {  # expect_output <what> <expected> <actual>
  if [ "$3" = "$2" ]; then pass "$1"; else fail "$1: expected '$2', got '$3'"; fi
}

snapshot() { find /usr /etc /opt -xdev | sort; }
snapshot >/tmp/files-before

export DEBIAN_FRONTEND=noninteractive
if apt-get install -y -q --no-install-recommends "$debs"/*.deb >/tmp/apt-install.log 2>&1; then
  pass "apt-get install of $(cd "$debs" && echo *.deb)"
else
  cat /tmp/apt-install.log
  fail "apt-get install"
  exit 1
fi

for program in tarvo nlsprint tarvo-devserver; do
  if [ "$(command -v "$program")" = "/usr/bin/$program" ] &&
     [ -f "/usr/share/man/man1/$program.1.gz" ]; then
    pass "$program on the PATH with its manual page"
  else
    fail "$program: $(command -v "$program" || echo 'not on the PATH'), manual page $(ls /usr/share/man/man1/"$program".1.gz 2>&1)"
  fi
done

# nlsprint, with an installation laid out as its manual page shows.
d=$HOME/nlsdemo
mkdir -p "$d/bin" "$d/tempdata"
ln -s /usr/share/nlsprint/cp*.uni "$d/bin/"
cp -r /usr/share/doc/nlsprint/examples/.nls "$d/bin/"
status=0
text=$(LANG=de_DE LC_ALL=C.UTF-8 nlsprint "$d" QAFNLS501) || status=$?
expect_output "nlsprint prints the German sample message" "Der Dienst läuft. [0]" "$text [$status]"
if [ -f "$d/tempdata/.qafnlsdeUTF-8" ]; then pass "nlsprint kept its cache"; else fail "no cache in $d/tempdata"; fi

# tarvo against the development server, in the server's place: its
# settings file names the installation, whose data folder holds the key.
install=/opt/ostrel/velmar
mkdir -p "$install/data" /etc/ostrel/velmar "$HOME/Documents"
printf 'Root=%s/\n' "$install" >/etc/ostrel/velmar/CurrentVersion
source "$(dirname "$0")/devserver.sh"
if devserver_start tarvo-devserver "$install/data/CLISocketKey.dat" /tmp/server.out; then
  pass "tarvo-devserver listens on port $devserver_port"
else
  fail "tarvo-devserver did not start"
fi
server=$devserver_pid port=$devserver_port
printf 'port=%s\n' "$port" >"$HOME/Documents/tarvoconfig.prop"

status=0
text=$(tarvo echo "hello from the package") || status=$?
expect_output "tarvo runs a command" "hello from the package [0]" "$text [$status]"
status=0
tarvo exit 7 || status=$?
expect_output "tarvo exits with the server's status" 7 "$status"
kill "$server"
wait "$server" 2>/dev/null || true
status=0
text=$(LC_ALL=C.UTF-8 tarvo echo 2>&1) || status=$?
case $text in
  "Could not connect to the management server."*) pass "tarvo prints its message from the installed catalog" ;;
  *) fail "tarvo without a server printed '$text' (status $status)" ;;
esac

rm -rf /etc/ostrel /opt/ostrel "$d" "$HOME/Documents"
if apt-get purge -y -q tarvo nlsprint tarvo-devserver >/tmp/apt-purge.log 2>&1; then
  pass "apt-get purge"
else
  cat /tmp/apt-purge.log
  fail "apt-get purge"
fi
snapshot >/tmp/files-after
if diff /tmp/files-before /tmp/files-after >/tmp/files-diff; then
  pass "nothing of the packages remains"
else
  fail "files differ after removal:"
  cat /tmp/files-diff
fi

echo "$failures check(s) failed"
[ $failures -eq 0 ]
