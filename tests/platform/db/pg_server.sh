#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL server for the database tests:
#   pg_server.sh start STATE_FILE   a cluster in a fresh temporary folder, reached
#                                    only through a socket there, with a random password
#   pg_server.sh stop STATE_FILE    stops it and removes the folder
# The state file gives the tests the socket folder, port, user and password;
# without the server package there is none and the PostgreSQL cases skip.
set -euo pipefail
cmd="${1:?start or stop}"
state="${2:?state file}"

stop_server() {
  [[ -f "$state" ]] || return 0
  local dir
  dir="$(sed -n 's/^dir=//p' "$state")"
  if [[ -n "$dir" && -d "$dir/data" ]]; then
    as_owner "$(find_bin pg_ctl)" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  [[ -n "$dir" && "$dir" == */terrova-pg.* ]] && rm -rf "$dir"
  rm -f "$state"
}

find_bin() {
  local b
  for b in /usr/lib/postgresql/*/bin/"$1"; do
    [[ -x "$b" ]] && { echo "$b"; return 0; }
  done
  command -v "$1" 2>/dev/null || return 1
}

# initdb refuses root: as root the server runs as the unprivileged user "nobody".
as_owner() {
  if [[ $(id -u) -eq 0 ]]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

case "$cmd" in
  stop) stop_server ;;
  start)
    stop_server
    mkdir -p "$(dirname "$state")"
    if ! initdb="$(find_bin initdb)" || ! pg_ctl="$(find_bin pg_ctl)"; then
      echo "pg_server: the PostgreSQL server is not installed (package postgresql): its cases skip"
      exit 0
    fi
    dir="$(mktemp -d /tmp/terrova-pg.XXXXXX)"
    chmod 700 "$dir"
    password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
    printf '%s\n' "$password" >"$dir/pw"
    if [[ $(id -u) -eq 0 ]]; then chown -R nobody:nogroup "$dir"; fi
    # The port only names the socket in the cluster's own folder (no TCP);
    # one of its own keeps overlapping runs' servers further apart.
    port=$((50000 + RANDOM % 10000))
    as_owner "$initdb" -D "$dir/data" -U terrova --auth=scram-sha-256 --pwfile="$dir/pw" -E UTF8 \
      --no-locale >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; rm -rf "$dir"; exit 1; }
    rm -f "$dir/pw"
    as_owner "$pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-k $dir -p $port -c listen_addresses= -c fsync=off" start >/dev/null ||
      { cat "$dir/server.log"; rm -rf "$dir"; exit 1; }
    umask 077
    printf 'dir=%s\nport=%s\nuser=terrova\npassword=%s\n' "$dir" "$port" "$password" >"$state"
    echo "pg_server: PostgreSQL running on socket folder $dir"
    ;;
  *) echo "usage: pg_server.sh start|stop STATE_FILE" >&2; exit 2 ;;
esac
