# Starting the development server for a script (source this file):
#
#   devserver_start <tarvo-devserver> <key-file> <output-file> [option...]
#
# starts it on a free port of 127.0.0.1 with that key file (made when
# missing), its output in <output-file>, and waits until it listens, at most
# five seconds. Sets devserver_pid and devserver_port. When it does not come
# up it is stopped, its output goes to standard error, and the function
# returns 1.
devserver_start() {
  local program=$1 key=$2 output=$3
  shift 3
  "$program" --port 0 --key "$key" "$@" >"$output" 2>&1 &
  devserver_pid=$!
  devserver_port=
  for _ in $(seq 100); do
    devserver_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$output")
    [ -z "$devserver_port" ] || return 0
    sleep 0.05
  done
  kill "$devserver_pid" 2>/dev/null || true
  echo "the development server did not start:" >&2
  cat "$output" >&2
  return 1
}
