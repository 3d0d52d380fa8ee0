#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on loopback holding the release database (the vendor's
# schema files of db/release/), for the cluster's tests and benchmarks. Every node listens on
# 127.0.0.1 only, on ports of its own; every file is under build/galera/. No systemd: the nodes
# are plain background processes of this script, known by their pid files.
#
#   tools/galera.sh start       (re)creates the cluster from nothing and starts its three nodes;
#                               writes build/galera/env.sh with the RIZUVIVA_TEST_GALERA_*
#                               variables
#   tools/galera.sh stop        stops every node that a start left running
#   tools/galera.sh kill N      ends node N (1 to 3) at once, as a crash would
#   tools/galera.sh restart N   starts node N again after a crash or a stop; it catches up with
#                               the others through an incremental transfer from one of them
#
# Ports: RZ_GALERA_PORT (default 25306) is the first node's SQL port, the others follow it;
# RZ_GALERA_GCOMM_PORT (default 25567) likewise for the nodes' group communication, and the
# incremental state transfers take the ports ten above those. The passwords are made up for each
# start and never leave build/galera/.
#
# The other nodes are made from a copy of the first node's stopped data folder, so that they join
# with its state and no full state transfer is needed (its rsync method fails as root here).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
base=$root/build/galera
env_file=$base/env.sh
sql_port=${RZ_GALERA_PORT:-25306}
gcomm_port=${RZ_GALERA_GCOMM_PORT:-25567}
provider=/usr/lib/galera/libgalera_smm.so
nodes=(1 2 3)

node_dir() { echo "$base/node$1"; }
node_port() { echo $((sql_port + $1 - 1)); }
node_gcomm() { echo $((gcomm_port + $1 - 1)); }

cluster_address() {
  local n list=""
  for n in "${nodes[@]}"; do list+="${list:+,}127.0.0.1:$(node_gcomm "$n")"; done
  echo "gcomm://$list"
}

# The configuration of node $1, readable by its owner only (it holds the password of the state
# transfers). The group communication notices a lost node within a few seconds (the defaults wait
# longer), which keeps the cluster's tests short. A node that joins after missing changes gets them
# from another node's cache (an incremental transfer), or a whole copy through SQL (mysqldump)
# when the cache no longer has them.
write_node_config() {
  local n=$1 sst_password=$2 dir gcomm
  dir=$(node_dir "$n")
  gcomm=$(node_gcomm "$n")
  (
    umask 077
    cat >"$dir/my.cnf" <<CNF
[mariadbd]
user = root
datadir = $dir/data
socket = $dir/mariadbd.sock
pid-file = $dir/server.pid
port = $(node_port "$n")
bind-address = 127.0.0.1
skip-name-resolve
log-error = $dir/mariadbd.log
performance-schema = OFF
innodb-buffer-pool-size = 32M
max-connections = 400
binlog-format = ROW
default-storage-engine = InnoDB
innodb-autoinc-lock-mode = 2
wsrep-on = ON
wsrep-provider = $provider
wsrep-cluster-name = rz_release
wsrep-cluster-address = $(cluster_address)
wsrep-node-name = node$n
wsrep-node-address = 127.0.0.1:$gcomm
wsrep-sst-method = mysqldump
wsrep-sst-receive-address = 127.0.0.1:$(node_port "$n")
wsrep-sst-auth = rz_sst:$sst_password
wsrep-provider-options = "gmcast.listen_addr=tcp://127.0.0.1:$gcomm;ist.recv_addr=127.0.0.1:$((gcomm + 10));gcache.size=64M;evs.keepalive_period=PT0.5S;evs.inactive_check_period=PT0.5S;evs.suspect_timeout=PT2S;evs.inactive_timeout=PT4S;evs.install_timeout=PT4S"
CNF
  )
}

# Ends the process of a pid file when it is still the one this script started (its command line
# names our folder), then removes the pid file.
stop_pid_file() {
  local pid_file=$1 signal=$2 pid
  [[ -f "$pid_file" ]] || return 0
  pid=$(cat "$pid_file" 2>/dev/null || true)
  if [[ "$pid" =~ ^[0-9]+$ ]] && [[ -d /proc/$pid ]] &&
    grep -qaF "$base/" "/proc/$pid/cmdline" 2>/dev/null; then
    kill "-$signal" "$pid" 2>/dev/null || true
    for _ in $(seq 300); do
      [[ -d /proc/$pid ]] || break
      sleep 0.1
    done
    if [[ -d /proc/$pid ]]; then
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$pid_file"
}

stop_node() { stop_pid_file "$(node_dir "$1")/mariadbd.pid" "${2:-TERM}"; }

stop_all() {
  # The last node to stop is the one that may found the cluster again.
  local n
  for n in 3 2 1; do stop_node "$n"; done
}

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Starts node $1 with the extra options given and waits until it accepts statements as a synced
# member of the cluster.
start_node() {
  local n=$1 dir pid
  shift
  dir=$(node_dir "$n")
  setsid mariadbd --defaults-file="$dir/my.cnf" "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  echo "$pid" >"$dir/mariadbd.pid"
  for _ in $(seq 600); do
    if ! [[ -d /proc/$pid ]]; then break; fi
    if [[ "$(mariadb --no-defaults --socket="$dir/mariadbd.sock" -uroot -N -e \
      "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2)" == Synced ]]; then
      return 0
    fi
    sleep 0.1
  done
  echo "galera: node $n did not join the cluster; its log:" >&2
  tail -n 40 "$dir/mariadbd.log" >&2 || true
  return 1
}

# The position that a node's InnoDB holds after a crash, for the incremental transfer.
recovered_position() {
  local n=$1 dir log
  dir=$(node_dir "$n")
  log=$dir/recovery.log
  mariadbd --defaults-file="$dir/my.cnf" --wsrep-recover --log-error="$log" \
    </dev/null >/dev/null 2>&1 || true
  sed -n 's/.*WSREP: Recovered position: *\([^ ]*\).*/\1/p' "$log" | tail -n 1
}

restart() {
  local n=$1 dir position
  [[ "$n" =~ ^[123]$ ]] || {
    echo "galera: no node $n" >&2
    return 2
  }
  dir=$(node_dir "$n")
  stop_node "$n"
  position=$(recovered_position "$n")
  if [[ -n "$position" ]]; then
    start_node "$n" "--wsrep-start-position=$position"
  else
    start_node "$n"
  fi
}

new_password() {
  head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n'
}

start() {
  stop_all
  rm -rf "$base"
  local n password sst_password
  for n in "${nodes[@]}"; do
    mkdir -p "$(node_dir "$n")"
    for port in "$(node_port "$n")" "$(node_gcomm "$n")" $(($(node_gcomm "$n") + 10)); do
      if ! port_free "$port"; then
        echo "galera: port $port on 127.0.0.1 is taken by another program" >&2
        return 1
      fi
    done
  done
  trap stop_all EXIT
  password=$(new_password)
  sst_password=$(new_password)
  for n in "${nodes[@]}"; do write_node_config "$n" "$sst_password"; done

  # 1. The first node founds the cluster and receives the schema, which replicates to every node
  #    that joins later.
  local first
  first=$(node_dir 1)
  mariadb-install-db --no-defaults --user=root --datadir="$first/data" \
    --auth-root-authentication-method=normal --skip-test-db >"$first/install.log" 2>&1 || {
    cat "$first/install.log" >&2
    return 1
  }
  start_node 1 --wsrep-new-cluster
  {
    cat <<SQL
CREATE USER 'rz_sst'@'127.0.0.1' IDENTIFIED BY '$sst_password';
CREATE USER 'rz_sst'@'localhost' IDENTIFIED BY '$sst_password';
GRANT ALL ON *.* TO 'rz_sst'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL ON *.* TO 'rz_sst'@'localhost' WITH GRANT OPTION;
CREATE DATABASE rz_release CHARACTER SET utf8mb4;
CREATE USER 'rz_test'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL ON rz_release.* TO 'rz_test'@'127.0.0.1';
USE rz_release;
SQL
    cat "$root"/db/release/[0-9]*.sql
    # A till's account granted as before 005: it sees no places, as a launcher that does not
    # know them.
    cat <<SQL
CREATE USER 'rz_caixa_002'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT SELECT ON rz_release.versoes TO 'rz_caixa_002'@'127.0.0.1';
GRANT SELECT, INSERT ON rz_release.versoes_clientes TO 'rz_caixa_002'@'127.0.0.1';
GRANT SELECT ON rz_release.ruvelina_lojas TO 'rz_caixa_002'@'127.0.0.1';
GRANT UPDATE (registros, vez) ON rz_release.versoes TO 'rz_caixa_002'@'127.0.0.1';
SQL
  } | mariadb --no-defaults --socket="$first/mariadbd.sock" -uroot

  # 2. Stopped, its data folder holds the cluster's state; the others start from copies of it.
  stop_node 1
  for n in 2 3; do cp -a "$first/data" "$(node_dir "$n")/data"; done
  start_node 1 --wsrep-new-cluster
  for n in 2 3; do start_node "$n"; done

  local ports=""
  for n in "${nodes[@]}"; do ports+="${ports:+ }$(node_port "$n")"; done
  umask 077
  cat >"$env_file" <<ENV
export RIZUVIVA_TEST_GALERA_HOST=127.0.0.1
export RIZUVIVA_TEST_GALERA_PORTS="$ports"
export RIZUVIVA_TEST_GALERA_DATABASE=rz_release
export RIZUVIVA_TEST_GALERA_USER=rz_test
export RIZUVIVA_TEST_GALERA_TILL_002_USER=rz_caixa_002
export RIZUVIVA_TEST_GALERA_PASSWORD=$password
ENV
  trap - EXIT
  echo "galera: three nodes on 127.0.0.1:$ports; variables in $env_file"
}

case "${1:-}" in
  start) start ;;
  stop) stop_all ;;
  kill) stop_node "${2:?node number}" KILL ;;
  restart) restart "${2:?node number}" ;;
  *)
    echo "usage: $0 start|stop|kill N|restart N" >&2
    exit 2
    ;;
esac
