# shellcheck shell=bash
# What the credentials stress scripts share (source it): a temporary HOME and
# installation for the client, the development server, and the check of
# CLICredentials.prop with OpenSSL's DES.
#
# The caller sets tarvo and devserver; creds_setup sets work, docs and
# credentials, and removes everything (and stops the server) on exit.

# The key of the pass phrase PLUMBOAT, as OpenSSL's DES_string_to_key makes
# it, and the fixed IV; creds_setup checks both on a file made by another copy
# of the client before anything else.
creds_key=fd544a3d7c615101
creds_iv=513AC70E926BF428

creds_des() { # <-d|-e>: DES-CBC of standard input, no padding
  openssl enc "$1" -des-cbc -provider legacy -provider default -nopad \
    -K "$creds_key" -iv "$creds_iv"
}

creds_cleanup() {
  if [ -n "${server_pid:-}" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  [ -n "${work:-}" ] && rm -rf "$work"
}

creds_setup() {
  work=$(mktemp -d /tmp/credentials_stress.XXXXXX) || return 1
  trap creds_cleanup EXIT
  export HOME=$work/home
  docs=$HOME/Documents
  credentials=$docs/CLICredentials.prop
  mkdir -p "$docs" "$work/install/data" "$work/install/log"
  head -c 8 /dev/urandom >"$work/install/data/CLISocketKey.dat"
  printf 'Root=%s/install/\n' "$work" >"$work/registry"
  export TARVO_REGISTRY=$work/registry
  unset TARVO_DEBUG CLIPROMPT
  # admin / Secret7 as another copy of the client stores it.
  printf 'user=admin\npassword=\xF8\x44\x4C\x2C\x0B\xDB\xB4\xFF\x83\xBD\x2B\x12\xEF\x09\xBD\x95\n' \
    >"$work/known"
  if ! creds_decodes_to "$work/known" admin Secret7; then
    echo "OpenSSL's DES does not decode a known file (legacy provider missing?)" >&2
    return 1
  fi
  # A pool of letters and digits that creds_text cuts texts from.
  # (head stops reading early, so the pipe's status is not looked at.)
  creds_pool=$(head -c 300000 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 20000 || true)
  [ ${#creds_pool} -eq 20000 ]
}

creds_text() { # <prefix> <length>: the prefix filled up to length
  local need=$(($2 - ${#1}))
  ((need < 0)) && need=0
  printf '%s%s' "$1" "${creds_pool:RANDOM % 10000:need}"
}

# shellcheck disable=SC2120 # the options are optional
creds_start_server() { # [server options]
  # shellcheck disable=SC2154 # set by the script that sources this file
  "$devserver" --port 0 --key "$work/install/data/CLISocketKey.dat" "$@" \
    >"$work/server.out" 2>&1 &
  server_pid=$!
  local port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
    [ -n "$port" ] && break
    sleep 0.05
  done
  if [ -z "$port" ]; then
    echo "the development server did not start:" >&2
    cat "$work/server.out" >&2
    return 1
  fi
  printf 'port=%s\n' "$port" >"$docs/tarvoconfig.prop"
}

# 0 when the file is exactly the record of user and password: "user=", the
# name, LF, "password=", the DES-CBC of the password padded with zero bytes
# to 8 * floor(P / 8) + 16 bytes, and one final byte.
creds_decodes_to() { # <file> <user> <password>
  local file=$1 u=$2 p=$3
  local n=$((${#p} / 8 * 8 + 16))
  local head="user=$u"$'\n'"password="
  local size
  size=$(stat -c %s "$file" 2>/dev/null) || return 1
  [ "$size" -eq $((${#head} + n + 1)) ] || return 1
  cmp -s <(head -c ${#head} "$file") <(printf '%s' "$head") || return 1
  cmp -s <(tail -c +$((${#head} + 1)) "$file" | head -c "$n" | creds_des -d) \
    <(printf '%s' "$p"; head -c $((n - ${#p})) /dev/zero)
}

# 0 when the credentials file holds one of the stores <round>.0 .. <round>.<n-1>
# of the arrays user and password, or is absent and absence is allowed.
creds_file_is_one_of() { # <round> <stores> <absence allowed>
  local r=$1 n=$2 may_be_absent=$3 i
  if [ ! -e "$credentials" ]; then
    ((may_be_absent)) && return 0
    echo "round $r: no credentials file" >&2
    return 1
  fi
  for ((i = 0; i < n; i++)); do
    # shellcheck disable=SC2154 # the caller's arrays
    creds_decodes_to "$credentials" "${user[$r.$i]}" "${password[$r.$i]}" && return 0
  done
  echo "round $r: the file is none of the round's stores ($(stat -c %s "$credentials") bytes)" >&2
  return 1
}

# 0 when the documents folder holds anything but the port file and the
# credentials file.
creds_has_leftovers() {
  local f
  for f in "$docs"/* "$docs"/.[!.]*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    case ${f##*/} in
      tarvoconfig.prop | CLICredentials.prop) ;;
      *)
        echo "left behind: ${f##*/}" >&2
        return 0
        ;;
    esac
  done
  return 1
}
