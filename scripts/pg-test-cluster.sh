#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A throwaway PostgreSQL 15 server for the tests and benchmarks: Unix socket only, no TCP.
#   pg-test-cluster.sh start STATEDIR [tls]   make a fresh cluster and start it
#   pg-test-cluster.sh stop STATEDIR          stop it and delete it
#   pg-test-cluster.sh halt STATEDIR          stop it as a crash would, keeping its files
#   pg-test-cluster.sh resume STATEDIR        start a halted cluster again
# The cluster lives in a private folder below /tmp (a socket path must stay short); STATEDIR/host
# names that folder, which is also the socket folder (libpq's host=), and STATEDIR/port the port.
# The superuser is "venulux" (trust over the socket); the role "station" logs in with the
# password "station-pw" (scram), for the tests of password files. As root the server runs as an
# unprivileged user (VENULUX_PG_USER, default nobody), the owner of the private folder.
# With tls the server also listens on 127.0.0.1, on a free port (the socket is then named for
# that port too), with TLS on and a self-signed certificate for 127.0.0.1 made here (a copy in
# STATEDIR/server.crt); over TCP it takes only "station", only with TLS. Its commits survive a
# halt.
set -euo pipefail

cmd=${1:-}
state=${2:-}
tls=${3:-}
if [ -z "$cmd" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop|halt|resume STATEDIR [tls]" >&2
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
  rm -f "$state/host" "$state/port" "$state/server.crt"
}

# The cluster's folder, only ever one this script made.
cluster_host() {
  local host
  host=$(cat "$state/host" 2>/dev/null || true)
  case "$host" in
    /tmp/vxpg.*) echo "$host" ;;
    *) echo "FAIL: no throwaway cluster in $state" >&2; exit 1 ;;
  esac
}

start_server() {
  "${runas[@]}" "$bindir/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 60 start >/dev/null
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
    port=5432
    if [ "$tls" = tls ]; then
      command -v openssl >/dev/null || { echo "FAIL: no openssl (scripts/install-deps.sh)" >&2; exit 1; }
      if ! "${runas[@]}" openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
          -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
          -keyout "$host/data/server.key" -out "$host/data/server.crt" >"$host/openssl.log" 2>&1; then
        cat "$host/openssl.log" >&2
        echo "FAIL: openssl made no test certificate" >&2
        exit 1
      fi
      "${runas[@]}" chmod 600 "$host/data/server.key"
      cp "$host/data/server.crt" "$state/server.crt"
      # Commits reach the log before they are answered, so that a halt (a crash) keeps them.
      printf "listen_addresses = '127.0.0.1'\nssl = on\nsynchronous_commit = on\n" | "${runas[@]}" tee -a "$host/data/postgresql.conf" >/dev/null
      echo "hostssl all station 127.0.0.1/32 scram-sha-256" | "${runas[@]}" tee -a "$host/data/pg_hba.conf" >/dev/null
    fi
    # A TCP port may be taken by another program: a few tries on other ports.
    started=no
    for _ in 1 2 3 4 5 6 7 8; do
      if [ "$tls" = tls ]; then
        port=$((20000 + RANDOM % 40000))
        echo "port = $port" | "${runas[@]}" tee -a "$host/data/postgresql.conf" >/dev/null
      fi
      if start_server "$host"; then
        started=yes
        break
      fi
      if [ "$tls" != tls ] || ! grep -q "could not create any TCP/IP sockets" "$host/server.log"; then
        break
      fi
    done
    if [ "$started" != yes ]; then
      cat "$host/server.log" >&2 || true
      echo "FAIL: the throwaway PostgreSQL server in $host did not start" >&2
      exit 1
    fi
    echo "$port" >"$state/port"
    "$bindir/psql" -X -q -h "$host" -p "$port" -U venulux -d postgres -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE station LOGIN CREATEDB PASSWORD 'station-pw'" >/dev/null
    echo "PostgreSQL test server on socket folder $host, port $port"
    ;;
  stop)
    stop_cluster
    ;;
  halt)
    host=$(cluster_host)
    "${runas[@]}" "$bindir/pg_ctl" -D "$host/data" -m immediate -w -t 30 stop >/dev/null
    ;;
  resume)
    host=$(cluster_host)
    if ! start_server "$host"; then
      tail -n 20 "$host/server.log" >&2 || true
      echo "FAIL: the throwaway PostgreSQL server in $host did not start again" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 start|stop|halt|resume STATEDIR [tls]" >&2
    exit 2
    ;;
esac
