#!/usr/bin/env bash
# "tarvo -c" stores killed with SIGKILL at random moments, one after the
# other, then one store that runs to its end. After every kill the file must
# hold the killed store's credentials or the ones before it, decrypted here
# with OpenSSL's DES; after the last store it must hold that store's and
# nothing else may be left in the folder.
#
#   credentials_crash.sh <tarvo> <tarvo-devserver> [kills] [seed]
#
# Prints the figures; exits 1 when a check failed.
set -uo pipefail

tarvo=${1:?usage: credentials_crash.sh <tarvo> <tarvo-devserver> [kills] [seed]}
devserver=${2:?usage: credentials_crash.sh <tarvo> <tarvo-devserver> [kills] [seed]}
kills=${3:-200}
RANDOM=${4:-14}

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/stress/credentials_lib.sh
. "$here/credentials_lib.sh"
creds_setup || exit 1
creds_start_server || exit 1

declare -A user password
store() { # <key>: a store of user[key] and password[key] run to its end
  "$tarvo" -c -user "${user[$1]}" -pw "${password[$1]}" echo stored \
    >/dev/null 2>&1 && creds_decodes_to "$credentials" "${user[$1]}" "${password[$1]}"
}

user[seed]=seed password[seed]="seed password"
if ! store seed; then
  echo "a store on its own failed" >&2
  exit 1
fi
previous=seed
bad=0
kept_old=0
took_new=0
left_temporaries=0
for ((k = 0; k < kills; k++)); do
  user[$k]=$(creds_text "k${k}x" $((8 + RANDOM % 492)))
  password[$k]=$(creds_text "" $((1 + RANDOM % 487)))
  "$tarvo" -c -user "${user[$k]}" -pw "${password[$k]}" echo killed \
    >/dev/null 2>&1 &
  pid=$!
  # A random moment within the first milliseconds of the run, where the
  # store happens; a spin of the shell, not a sleep, which would fork.
  spin=$((RANDOM % 3000))
  for ((s = 0; s < spin; s++)); do :; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if creds_decodes_to "$credentials" "${user[$k]}" "${password[$k]}"; then
    took_new=$((took_new + 1))
    previous=$k
  elif creds_decodes_to "$credentials" "${user[$previous]}" "${password[$previous]}"; then
    kept_old=$((kept_old + 1))
  else
    echo "kill $k: the file holds neither the new nor the previous credentials" >&2
    bad=$((bad + 1))
    # Go on from a known file.
    store seed || exit 1
    previous=seed
  fi
  creds_has_leftovers 2>/dev/null && left_temporaries=$((left_temporaries + 1))
done

user[last]=last password[last]="last password"
if ! store last; then
  echo "the store after the kills failed" >&2
  bad=$((bad + 1))
fi
leftovers_after=0
creds_has_leftovers && leftovers_after=1

echo "credentials crash: $kills kills: the file held the new credentials" \
  "$took_new times, the previous ones $kept_old times, anything else $bad" \
  "times; $left_temporaries kills left a temporary file; left after the" \
  "next store: $leftovers_after"
[ "$bad" -eq 0 ] && [ "$leftovers_after" -eq 0 ]
