#!/usr/bin/env bash
# Concurrent "tarvo -c" stores, "tarvo -d" removals and readers on one
# CLICredentials.prop, round after round, with the real client against the
# development server. After each round the file must hold exactly one of the
# round's stores (decrypted here with OpenSSL's DES, not the client's), or be
# absent when a removal ran; every reader must have sent a user and password
# that were stored together; no temporary file may be left.
#
#   credentials_race.sh <tarvo> <tarvo-devserver> [rounds] [seed]
#
# Prints the number of bad rounds; exits 1 when there is one.
set -uo pipefail

tarvo=${1:?usage: credentials_race.sh <tarvo> <tarvo-devserver> [rounds] [seed]}
devserver=${2:?usage: credentials_race.sh <tarvo> <tarvo-devserver> [rounds] [seed]}
rounds=${3:-1000}
RANDOM=${4:-14}

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/stress/credentials_lib.sh
. "$here/credentials_lib.sh"
creds_setup || exit 1

# Every round's stores, made up front: the server accepts exactly these
# pairs, so a reader is let in only with a user and password stored together.
# User names are unique; lengths run from a few bytes to the limits.
declare -A user password
: >"$work/users"
for ((r = 0; r < rounds; r++)); do
  stores[r]=$((2 + RANDOM % 3))
  for ((i = 0; i < stores[r]; i++)); do
    case $i in
      0) ul=$((8 + RANDOM % 8)); pl=$((1 + RANDOM % 8)) ;;
      1) ul=$((400 + RANDOM % 100)); pl=$((430 + RANDOM % 58)) ;;
      *) ul=$((8 + RANDOM % 492)); pl=$((1 + RANDOM % 487)) ;;
    esac
    u=$(creds_text "r${r}s${i}x" "$ul")
    p=$(creds_text "" "$pl")
    user[$r.$i]=$u
    password[$r.$i]=$p
    printf '%s:%s\n' "$u" "$p" >>"$work/users"
  done
  removal[r]=$((RANDOM % 4 == 0))
  readers[r]=$((1 + RANDOM % 2))
done
printf 'seed:seed password\n' >>"$work/users"
creds_start_server --users "$work/users" || exit 1
# Each round starts with a file, so that a reader of a round without a
# removal always has a stored pair to find.
seed() {
  [ -e "$credentials" ] && return 0
  "$tarvo" -c -user seed -pw "seed password" echo seed >/dev/null 2>&1 &&
    creds_decodes_to "$credentials" seed "seed password" && return 0
  echo "a store on its own failed" >&2
  exit 1
}

bad=0
bad_file=0
bad_reader=0
bad_store=0
leftovers=0
for ((r = 0; r < rounds; r++)); do
  seed
  pids=()
  kinds=()
  for ((i = 0; i < stores[r]; i++)); do
    "$tarvo" -c -user "${user[$r.$i]}" -pw "${password[$r.$i]}" echo "r${r}s$i" \
      >/dev/null 2>&1 &
    pids+=($!)
    kinds+=("store")
    if ((i == 0 && removal[r])); then
      "$tarvo" -d >/dev/null 2>&1 &
      pids+=($!)
      kinds+=("removal")
    fi
    for ((q = 0; q < readers[r] && i == 0; q++)); do
      "$tarvo" echo "r${r}q$q" >/dev/null 2>&1 &
      pids+=($!)
      kinds+=("reader r${r}q$q")
    done
  done
  round_bad=0
  for k in "${!pids[@]}"; do
    wait "${pids[k]}"
    status=$?
    [ "$status" -eq 0 ] && continue
    case ${kinds[k]} in
      store)
        bad_store=$((bad_store + 1))
        round_bad=1
        ;;
      reader*)
        # Refused. After a removal a reader may find no file and send the
        # account's name; any name of a store refused means a torn pair.
        tag=${kinds[k]#reader }
        sent=$(grep -a ": echo $tag\$" "$work/server.out" | sed -n "s/^devserver: user '\(r[0-9]*s[0-9]*x[A-Za-z0-9]*\)'.*/\1/p")
        if ((!removal[r])) || [ -n "$sent" ]; then
          bad_reader=$((bad_reader + 1))
          round_bad=1
          echo "round $r: ${kinds[k]} refused (status $status, user '${sent:0:24}...')" >&2
        fi
        ;;
    esac
  done
  if ! creds_file_is_one_of "$r" "${stores[r]}" "${removal[r]}"; then
    bad_file=$((bad_file + 1))
    round_bad=1
  fi
  if creds_has_leftovers; then
    leftovers=$((leftovers + 1))
    round_bad=1
    rm -f "$docs"/CLICredentials.prop.*
  fi
  bad=$((bad + round_bad))
done

echo "credentials race: $rounds rounds, $bad bad" \
  "(file not one store: $bad_file, readers with a torn pair: $bad_reader," \
  "failed stores: $bad_store, rounds with leftovers: $leftovers)"
[ "$bad" -eq 0 ]
