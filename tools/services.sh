#!/usr/bin/env bash
# The database servers that the data-access tests talk to: a MariaDB server holding the release
# database (made from the vendor's schema files in db/release/, and once more without the files
# after the first, as a database that was never migrated), a second MariaDB server that speaks
# TLS with a certificate of a throwaway CA made for each start (the release connection's checks
# of the server's certificate), and a Firebird 3 server holding a shop database, all on 127.0.0.1
# only, on ports of their own, with every file under build/services/.
# No systemd: the servers run as plain background processes of this script and are known by their
# pid files.
#
#   tools/services.sh start   (re)creates the servers from nothing and starts them; writes
#                             build/services/env.sh with the RIZUVIVA_TEST_* variables and the
#                             Firebird client's own FIREBIRD and FIREBIRD_LOCK
#   tools/services.sh stop    stops what a start left running
#
# The ports can be moved with RZ_MARIADB_PORT, RZ_MARIADB_TLS_PORT and RZ_FIREBIRD_PORT. The
# passwords and the CA's keys are made up for each start; they are test-only values that never
# leave build/services/.
#
# Nothing Firebird of the tests is shared with another Firebird of the machine (the system's
# server, or another developer's on another port): the server has a root and a lock folder of its
# own, and the Firebird clients of the tests (the test programs, the launchers they start, the
# tools' embedded attachments) read the root build/services/firebird/client and share the
# server's lock folder, instead of /etc/firebird and /tmp/firebird. The server also names the
# shop's two databases on the Wine drive C (${WINEPREFIX:-build/wine-prefix}/drive_c) by the
# Windows paths the launcher gives them, as a shop's Windows server finds them.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
base=$root/build/services
mariadb_dir=$base/mariadb
tls_mariadb_dir=$base/mariadb-tls
tls_dir=$base/tls
firebird_dir=$base/firebird
client_dir=$firebird_dir/client
env_file=$base/env.sh
wine_drive_c=${WINEPREFIX:-$PWD/build/wine-prefix}/drive_c
mariadb_port=${RZ_MARIADB_PORT:-23306}
tls_mariadb_port=${RZ_MARIADB_TLS_PORT:-23307}
firebird_port=${RZ_FIREBIRD_PORT:-23050}

# Ends the process of a pid file when it is still the one this script started (its command line
# or its environment names our folder), then removes the pid file.
stop_pid_file() {
  local pid_file=$1 marker=$2 pid
  [[ -f "$pid_file" ]] || return 0
  pid=$(cat "$pid_file" 2>/dev/null || true)
  if [[ "$pid" =~ ^[0-9]+$ ]] && [[ -d /proc/$pid ]] &&
    { grep -qaF "$marker" "/proc/$pid/cmdline" 2>/dev/null ||
      grep -qaF "$marker" "/proc/$pid/environ" 2>/dev/null; }; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      [[ -d /proc/$pid ]] || break
      sleep 0.2
    done
    if [[ -d /proc/$pid ]]; then
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$pid_file"
}

stop_all() {
  stop_pid_file "$mariadb_dir/mariadbd.pid" "$mariadb_dir"
  stop_pid_file "$tls_mariadb_dir/mariadbd.pid" "$tls_mariadb_dir"
  stop_pid_file "$firebird_dir/firebird.pid" "FIREBIRD=$firebird_dir"
}

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

wait_for_port() {
  local port=$1 what=$2 pid_file=$3
  for _ in $(seq 300); do
    if ! port_free "$port"; then return 0; fi
    if [[ -f "$pid_file" ]] && ! [[ -d /proc/$(cat "$pid_file") ]]; then break; fi
    sleep 0.1
  done
  echo "services: $what did not start on port $port; its log:" >&2
  tail -n 30 "$4" >&2 || true
  return 1
}

new_password() {
  head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n'
}

# A MariaDB server of its own in a folder: its data, socket, pid and log files, on one port of
# 127.0.0.1. Further arguments go to the server.
start_mariadb_server() {
  local dir=$1 port=$2
  shift 2
  local data=$dir/data socket=$dir/mariadbd.sock log=$dir/mariadbd.log
  mkdir -p "$dir"
  mariadb-install-db --no-defaults --user=root --datadir="$data" \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 || {
    cat "$dir/install.log" >&2
    return 1
  }
  setsid mariadbd --no-defaults --user=root --datadir="$data" --socket="$socket" \
    --pid-file="$dir/server.pid" --port="$port" --bind-address=127.0.0.1 \
    --skip-log-bin --skip-name-resolve --innodb-buffer-pool-size=32M --max-connections=400 \
    --log-error="$log" "$@" </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/mariadbd.pid"
  wait_for_port "$port" MariaDB "$dir/mariadbd.pid" "$log"
  for _ in $(seq 100); do
    mariadb-admin --no-defaults --socket="$socket" -uroot ping >/dev/null 2>&1 && break
    sleep 0.1
  done
}

start_mariadb() {
  local password=$1 socket=$mariadb_dir/mariadbd.sock
  start_mariadb_server "$mariadb_dir" "$mariadb_port"
  # The release database made from the vendor's schema files (db/release/) in their order, and a
  # second one left without the later files, as a release database that was never migrated. The
  # Windows tests, which run beside the Linux tests, have a pair of their own (rz_release_windows),
  # and the crash tests of the update one of their own (rz_release_crash), so that they run beside
  # the tests that change rz_release.
  local schema=$root/db/release database
  {
    echo "CREATE USER 'rz_test'@'127.0.0.1' IDENTIFIED BY '$password';"
    for database in rz_release_unmigrated rz_release_windows_unmigrated; do
      cat <<SQL
CREATE DATABASE $database CHARACTER SET utf8mb4;
GRANT ALL ON $database.* TO 'rz_test'@'127.0.0.1';
USE $database;
SQL
      cat "$schema/001-tables.sql"
      extra_columns
    done
    for database in rz_release rz_release_windows rz_release_crash; do
      cat <<SQL
CREATE DATABASE $database CHARACTER SET utf8mb4;
GRANT ALL ON $database.* TO 'rz_test'@'127.0.0.1';
USE $database;
SQL
      cat "$schema"/[0-9]*.sql
      extra_columns
      cat <<SQL
-- Ends a session from the server's side, as a dropped connection would look to the client.
CREATE PROCEDURE encerrar_sessao(IN alvo BIGINT) KILL CONNECTION alvo;
SQL
    done
    # A till's account with exactly the grants the README gives, on a migrated release database
    # and on one without the later schema files; and one granted as before 005 on the migrated
    # one, which sees no places: the registrations of a launcher that does not know them.
    cat <<SQL
CREATE USER 'rz_caixa'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'rz_caixa_002'@'127.0.0.1' IDENTIFIED BY '$password';
SQL
    for grant in rz_release:rz_caixa rz_release_unmigrated:rz_caixa rz_release:rz_caixa_002; do
      database=${grant%%:*}
      cat <<SQL
GRANT SELECT ON $database.versoes TO '${grant#*:}'@'127.0.0.1';
GRANT SELECT, INSERT ON $database.versoes_clientes TO '${grant#*:}'@'127.0.0.1';
GRANT SELECT ON $database.ruvelina_lojas TO '${grant#*:}'@'127.0.0.1';
SQL
    done
    for account in rz_caixa rz_caixa_002; do
      echo "GRANT UPDATE (registros, vez) ON rz_release.versoes TO '$account'@'127.0.0.1';"
      echo "GRANT INSERT ON rz_release.resultados_caixas TO '$account'@'127.0.0.1';"
    done
    echo "GRANT SELECT ON rz_release.versoes_vagas TO 'rz_caixa'@'127.0.0.1';"
  } | mariadb --no-defaults --socket="$socket" -uroot
}

# A CA made for this start, the server's certificate it signs (for 127.0.0.1 and localhost, the
# names the tests dial), and a second CA that signs nothing of the server's: the one a release
# connection must refuse the server with. RSA and the extensions a Windows client asks for (a CA
# marked as one, a server certificate for server authentication), since Schannel checks the
# same certificates under Wine; the address is a DNS entry too, since Wine's check of the name
# looks at the DNS entries only.
make_certificates() {
  mkdir -p "$tls_dir"
  (
    cd "$tls_dir"
    umask 077
    local subject='/O=Rizuviva testes'
    for ca in ca other-ca; do
      openssl req -x509 -newkey rsa:2048 -nodes -days 7 -keyout "$ca.key" -out "$ca.pem" \
        -subj "$subject/CN=Rizuviva CA de teste ($ca)" \
        -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'
    done
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
      -subj "$subject/CN=127.0.0.1"
    printf '%s\n' 'basicConstraints=CA:FALSE' 'keyUsage=critical,digitalSignature,keyEncipherment' \
      'extendedKeyUsage=serverAuth' 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost' \
      >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 7 \
      -extfile server.ext -out server.pem
    # The other CA's key is not needed again; the CAs' certificates are read by the tests.
    rm -f other-ca.key server.csr
    chmod 644 ca.pem other-ca.pem
  ) >"$tls_dir/openssl.log" 2>&1 || {
    cat "$tls_dir/openssl.log" >&2
    return 1
  }
}

# The server that speaks TLS: a database of its own that the tests' account may use; the account
# may log in with TLS or without, so that what a session gets is the client's doing.
start_tls_mariadb() {
  local password=$1
  make_certificates
  start_mariadb_server "$tls_mariadb_dir" "$tls_mariadb_port" --ssl-ca="$tls_dir/ca.pem" \
    --ssl-cert="$tls_dir/server.pem" --ssl-key="$tls_dir/server.key"
  mariadb --no-defaults --socket="$tls_mariadb_dir/mariadbd.sock" -uroot <<SQL
CREATE USER 'rz_test'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE DATABASE rz_release_tls CHARACTER SET utf8mb4;
GRANT ALL ON rz_release_tls.* TO 'rz_test'@'127.0.0.1';
SQL
  if [[ "$(mariadb --no-defaults --socket="$tls_mariadb_dir/mariadbd.sock" -uroot -N \
    -e "SELECT @@have_ssl")" != YES ]]; then
    echo "services: the TLS MariaDB has no TLS; its log:" >&2
    tail -n 30 "$tls_mariadb_dir/mariadbd.log" >&2
    return 1
  fi
}

# Columns of the vendor's own that the launcher never names, beside the ones it reads.
extra_columns() {
  cat <<SQL
ALTER TABLE versoes ADD COLUMN notas VARCHAR(200);
ALTER TABLE versoes_clientes ADD COLUMN origem VARCHAR(20) DEFAULT 'launcher';
ALTER TABLE ruvelina_lojas ADD COLUMN nivel TINYINT;
SQL
}

# The shop's tables as the launcher reads and writes them (tools/shop_tables.sql).
shop_tables_sql() {
  cat "$(dirname "${BASH_SOURCE[0]}")/shop_tables.sql"
}

# The shop's databases at the Windows paths the launcher gives them, each in the spelling it has
# and the upper case that the Windows client makes of a local path, as files of the Wine drive C
# spelt as an installation leaves them there (the server's file names keep their letter case).
wine_database_aliases() {
  local -A files=(
    ['C:\Dezodivurov\Server\BD\BASE.FDB']=$wine_drive_c/Dezodivurov/SERVER/BD/base.FDB
    ['C:\Dezodivurov\PDV\BD\DATPDV.FDB']=$wine_drive_c/Dezodivurov/PDV/BD/datpdv.FDB
  )
  local name
  for name in "${!files[@]}"; do
    echo "$name = ${files[$name]}"
    echo "${name^^} = ${files[$name]}"
  done
}

start_firebird() {
  local password=$1 log=$firebird_dir/firebird.log
  local system_dir=/usr/lib/x86_64-linux-gnu/firebird/3.0
  mkdir -p "$firebird_dir/lock" "$firebird_dir/data"
  # A private root: its own firebird.conf (port, loopback only), its own security database, the
  # package's messages. The plugins stay where the package put them. The security database is
  # named here: Firebird's default is the package's system one under /var/lib, whatever the root,
  # where every server of the machine would read and write SYSDBA's password and which the first
  # server to open it holds for itself.
  cat >"$firebird_dir/firebird.conf" <<CONF
RemoteServicePort = $firebird_port
RemoteBindAddress = 127.0.0.1
ServerMode = Super
SecurityDatabase = $firebird_dir/security3.fdb
CONF
  wine_database_aliases >"$firebird_dir/databases.conf"
  # The tests' client root: Firebird's own defaults for a client, whatever the system's
  # firebird.conf says, no databases of its own, and this server's users.
  mkdir -p "$client_dir"
  echo "SecurityDatabase = $firebird_dir/security3.fdb" >"$client_dir/firebird.conf"
  : >"$client_dir/databases.conf"
  local folder
  for folder in "$firebird_dir" "$client_dir"; do
    ln -sf "$system_dir/firebird.msg" "$folder/firebird.msg"
    ln -sf "$system_dir/plugins.conf" "$folder/plugins.conf"
    # The character sets module works from a copy only: through a link it loads, yet declares
    # no character set (WIN1252 "is not installed").
    mkdir -p "$folder/intl"
    cp "$system_dir/intl/libfbintl.so" "$system_dir/intl/fbintl.conf" "$folder/intl/"
  done
  export FIREBIRD=$firebird_dir FIREBIRD_LOCK=$firebird_dir/lock
  # Embedded attachments: no server is running yet, so no password is asked for. The security
  # database is made from the package's own definition, whatever its installation left behind.
  echo "CREATE DATABASE '$firebird_dir/security3.fdb';" |
    isql-fb -q -user SYSDBA >"$firebird_dir/isql.log" 2>&1
  isql-fb -q -user SYSDBA "$firebird_dir/security3.fdb" \
    -i /usr/share/firebird/3.0/security.sql >>"$firebird_dir/isql.log" 2>&1
  isql-fb -q -user SYSDBA "$firebird_dir/security3.fdb" >>"$firebird_dir/isql.log" 2>&1 <<SQL
CREATE OR ALTER USER SYSDBA PASSWORD '$password' USING PLUGIN Srp;
COMMIT;
SQL
  for name in shop shop_windows template; do
    { echo "CREATE DATABASE '$firebird_dir/data/$name.fdb' DEFAULT CHARACTER SET WIN1252;"
      shop_tables_sql; } | isql-fb -q -user SYSDBA >>"$firebird_dir/isql.log" 2>&1
  done
  if grep -q 'Statement failed\|error' "$firebird_dir/isql.log"; then
    cat "$firebird_dir/isql.log" >&2
    return 1
  fi
  setsid /usr/sbin/firebird </dev/null >"$log" 2>&1 &
  echo $! >"$firebird_dir/firebird.pid"
  unset FIREBIRD FIREBIRD_LOCK
  wait_for_port "$firebird_port" Firebird "$firebird_dir/firebird.pid" "$log"
}

start() {
  # Whatever an earlier start left behind, stopped or crashed, goes first.
  stop_all
  rm -rf "$mariadb_dir" "$tls_mariadb_dir" "$tls_dir" "$firebird_dir" "$env_file"
  mkdir -p "$base"
  for port in "$mariadb_port" "$tls_mariadb_port" "$firebird_port"; do
    if ! port_free "$port"; then
      echo "services: port $port on 127.0.0.1 is taken by another program" >&2
      return 1
    fi
  done
  # A start that fails half-way leaves nothing running.
  trap stop_all EXIT
  local mariadb_password firebird_password
  mariadb_password=$(new_password)
  firebird_password=$(new_password)
  start_mariadb "$mariadb_password"
  start_tls_mariadb "$mariadb_password"
  start_firebird "$firebird_password"
  umask 077
  cat >"$env_file" <<ENV
export RIZUVIVA_TEST_MARIADB_HOST=127.0.0.1
export RIZUVIVA_TEST_MARIADB_PORT=$mariadb_port
export RIZUVIVA_TEST_MARIADB_DATABASE=rz_release
export RIZUVIVA_TEST_MARIADB_UNMIGRATED_DATABASE=rz_release_unmigrated
export RIZUVIVA_TEST_MARIADB_CRASH_DATABASE=rz_release_crash
export RIZUVIVA_TEST_WINDOWS_MARIADB_DATABASE=rz_release_windows
export RIZUVIVA_TEST_WINDOWS_MARIADB_UNMIGRATED_DATABASE=rz_release_windows_unmigrated
export RIZUVIVA_TEST_MARIADB_USER=rz_test
export RIZUVIVA_TEST_MARIADB_TILL_USER=rz_caixa
export RIZUVIVA_TEST_MARIADB_TILL_002_USER=rz_caixa_002
export RIZUVIVA_TEST_MARIADB_PASSWORD=$mariadb_password
export RIZUVIVA_TEST_MARIADB_TLS_PORT=$tls_mariadb_port
export RIZUVIVA_TEST_MARIADB_TLS_DATABASE=rz_release_tls
export RIZUVIVA_TEST_MARIADB_TLS_CA=$tls_dir/ca.pem
export RIZUVIVA_TEST_MARIADB_TLS_OTHER_CA=$tls_dir/other-ca.pem
export RIZUVIVA_TEST_FIREBIRD_HOST=127.0.0.1
export RIZUVIVA_TEST_FIREBIRD_PORT=$firebird_port
export RIZUVIVA_TEST_FIREBIRD_USER=SYSDBA
export RIZUVIVA_TEST_FIREBIRD_PASSWORD=$firebird_password
export RIZUVIVA_TEST_FIREBIRD_DATABASE=$firebird_dir/data/shop.fdb
export RIZUVIVA_TEST_WINDOWS_FIREBIRD_DATABASE=$firebird_dir/data/shop_windows.fdb
export RIZUVIVA_TEST_FIREBIRD_TEMPLATE=$firebird_dir/data/template.fdb
export FIREBIRD=$client_dir
export FIREBIRD_LOCK=$firebird_dir/lock
ENV
  trap - EXIT
  echo "services: MariaDB on 127.0.0.1:$mariadb_port, MariaDB with TLS on" \
    "127.0.0.1:$tls_mariadb_port, Firebird on 127.0.0.1:$firebird_port; variables in $env_file"
}

case "${1:-}" in
  start) start ;;
  stop) stop_all ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
