#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A throwaway PostgreSQL 15 server for the tests and benchmarks: Unix socket only, no TCP.
#   pg-test-cluster.sh start STATEDIR   make a fresh cluster and start it
#   pg-test-cluster.sh stop STATEDIR    stop it and delete it
# The cluster lives in a private folder below /tmp (a socket path must stay short); STATEDIR/host
# names that folder, which is also the socket folder (libpq's host=). The superuser is
# "venulux" (trust over the socket); the role "station" logs in with the password "station-pw"
# (scram), for the tests of password files. As root the server runs as an unprivileged user
# (VENULUX_PG_USER, default nobody), the owner of the private folder.
set -euo pipefail

cmd=${1:-}
state=${2:-}
if [ -z "$cmd" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATEDIR" >&2
  exit 2
fi

bindir=${VENULUX_PG_BINDIR:-/usr/lib/postgresql/15/bin}
runas=()
if [ "$(id -u)" -eq 0 ]; then
  runas=(runuser -u "${VENULUX_PG_USER:-nobody}" --)
fi

stop_cluster() {
  local host
  host=$(cat "$state/host" 2>/dev/null || true)
  # Only ever a folder this script made.
  case "$host" in
    /tmp/vxpg.*) ;;
    *) rm -f "$state/host"; return 0 ;;
  esac
  if [ -f "$host/data/postmaster.pid" ]; then
    "${runas[@]}" "$bindir/pg_ctl" -D "$host/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf -- "$host"
  rm -f "$state/host"
}

case "$cmd" in
  start)
    [ -x "$bindir/initdb" ] || { echo "FAIL: no PostgreSQL 15 at $bindir (scripts/install-deps.sh)" >&2; exit 1; }
    mkdir -p "$state"
    stop_cluster   # a cluster left behind by an interrupted run
    host=$(mktemp -d /tmp/vxpg.XXXXXX)
    if [ ${#runas[@]} -gt 0 ]; then
      chown "${VENULUX_PG_USER:-nobody}" "$host"
    fi
    chmod 700 "$host"
    echo "$host" >"$state/host"
    if ! "${runas[@]}" "$bindir/initdb" -D "$host/data" -U venulux -A trust -E UTF8 --no-locale -N \
        >"$host/initdb.log" 2>&1; then
      cat "$host/initdb.log" >&2
      echo "FAIL: initdb in $host failed" >&2
      exit 1
    fi
    "${runas[@]}" tee -a "$host/data/postgresql.conf" >/dev/null <<EOF
listen_addresses = ''
unix_socket_directories = '$host'
unix_socket_permissions = 0700
max_connections = 60
shared_buffers = 32MB
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
    "${runas[@]}" tee "$host/data/pg_hba.conf" >/dev/null <<EOF
local all station scram-sha-256
local all all trust
EOF
    if ! "${runas[@]}" "$bindir/pg_ctl" -D "$host/data" -l "$host/server.log" -w -t 60 start >/dev/null; then
      cat "$host/server.log" >&2 || true
      echo "FAIL: the throwaway PostgreSQL server in $host did not start" >&2
      exit 1
    fi
    "$bindir/psql" -X -q -h "$host" -U venulux -d postgres -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE station LOGIN CREATEDB PASSWORD 'station-pw'" >/dev/null
    echo "PostgreSQL test server on socket folder $host"
    ;;
  stop)
    stop_cluster
    ;;
  *)
    echo "usage: $0 start|stop STATEDIR" >&2
    exit 2
    ;;
esac
