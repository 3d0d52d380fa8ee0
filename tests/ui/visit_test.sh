#!/usr/bin/env bash
# Whole visits of the Windows launcher under Wine, on a private X server, against the sample
# release (tools/sample-release.py, Windows programs, the Windows database clients and 7-Zip)
# served on loopback, the release database in MariaDB and the shop's databases on the Firebird
# server (tools/services.sh). The till's life as a shop meets it:
#   1. a first start from a Downloads folder, the wizard driven through window messages
#      (wizard_driver.exe instalar): the client libraries and the suite downloaded, the databases
#      unpacked, the company record written, the shortcuts, the registry keys, the launcher moved
#      into the install root, the programs started;
#   2. an offline start, with and without the store module's folder;
#   3. the downloader prepares 2.5; the next start replaces the running launcher (through the new
#      launcher beside it), restarts with "-cap", passes the gate, takes the backups, replaces the
#      files, runs the comparison tool and the script (its row lands in the shop's database), and
#      commits;
#   4. a last start with nothing to update;
#   5. the till becomes a store-module till: the store's settings are applied.
# The Windows Firebird client reads FIREBIRD_ROOT (tests/CMakeLists.txt), where a local
# attachment reaches the services' server through the stand-in for the machine's own server.
#
#   visit_test.sh LAUNCHER_EXE DRIVER_EXE SAMPLE_PROGRAMS MYSQL_DLL FIREBIRD_DLL FIREBIRD_ROOT
#                 ARCHIVER OUTPUT_FOLDER DESK
#
# DESK is the vendor's release desk of the Linux build (rizuviva_release), which signs the release.
set -euo pipefail

if [[ $# -ne 9 ]]; then
  echo "usage: $0 LAUNCHER_EXE DRIVER_EXE SAMPLE_PROGRAMS MYSQL_DLL FIREBIRD_DLL FIREBIRD_ROOT" \
    "ARCHIVER OUTPUT_FOLDER DESK" >&2
  exit 2
fi
launcher_exe=$1
driver_exe=$2
sample_programs=$3
mysql_dll=$4
firebird_dll=$5
firebird_root=$6
archiver=$7
mkdir -p "$8"
output_dir=$(cd "$8" && pwd)
desk=$9
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tests/ui/screen.sh
source "$repo/tests/ui/screen.sh"

for tool in wine wineserver Xvfb python3 mariadb isql-fb iconv cmp; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
if [[ -z "${RIZUVIVA_TEST_MARIADB_PORT:-}" ]]; then
  echo "no test services: run through tools/test.sh (tools/services.sh)"
  exit 77
fi
[[ -f "$mysql_dll" ]] || fail "no Windows MySQL client at $mysql_dll (tools/mysql-client.sh)"
[[ -f "$firebird_dll" ]] ||
  fail "no Windows Firebird client at $firebird_dll (tools/firebird-client.sh)"
[[ -f "$archiver" ]] || fail "no Windows 7-Zip at $archiver (tools/windows-7zip.sh)"

use_wine_prefix "$output_dir"
# A Brazilian shop's machine: its regional formats are the ones the settings file is written in.
export LC_ALL=pt_BR.UTF-8

xvfb_pid=
server_pid=
work_dir=$(mktemp -d)
drive_c="$WINEPREFIX/drive_c"
install_root="$drive_c/Dezodivurov"
downloads="$drive_c/users/loja/Downloads"
kept_root=
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
system_copies=("$drive_c/windows/system32/fbclient.dll" "$drive_c/windows/syswow64/fbclient.dll")

cleanup() {
  local status=$?
  wineserver -k >/dev/null 2>&1 || true
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  if ((status != 0)) && [[ -d "$install_root" ]]; then
    rm -rf "$output_dir/Dezodivurov"
    cp -r "$install_root" "$output_dir/Dezodivurov" 2>/dev/null || true
    echo "the install root is kept in $output_dir/Dezodivurov" >&2
  fi
  rm -rf "$install_root" "$downloads"
  # The installation copies the Firebird client into the prefix's system folders, which other
  # tests share.
  rm -f "${system_copies[@]}"
  wine reg delete "$run_key" /v "Rizuviva Launcher" /f >/dev/null 2>&1 || true
  [[ -n "$kept_root" ]] && mv "$kept_root" "$install_root"
  rm -rf "$work_dir"
  exit "$status"
}
trap cleanup EXIT

timeout 60 wineserver -w || fail "the Wine prefix $WINEPREFIX is still in use by other programs"
if [[ -d "$install_root" ]]; then
  kept_root="$work_dir/kept-root"
  mv "$install_root" "$kept_root"
fi
rm -rf "$downloads"
rm -f "${system_copies[@]}"
start_display "$work_dir/xvfb.log"

# The vendor's side: a key pair for this run, and the sample release signed with it.
public_key=$("$desk" keygen "$work_dir/release-key.pem" 2>/dev/null)
python3 "$repo/tools/sample-release.py" --platform windows --programs "$sample_programs" \
  --launcher "$launcher_exe" --mysql-dll "$mysql_dll" --firebird-dll "$firebird_dll" \
  --archiver "$archiver" --sign-key "$work_dir/release-key.pem" --desk "$desk" \
  --out "$work_dir/release" >/dev/null
ln -sfn "$work_dir/release/2.4" "$work_dir/served"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$repo/tests/http/http_test_server.py" --port "$port" --files "$work_dir/served" \
  >"$work_dir/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

release_sql() {
  mariadb --no-defaults -h 127.0.0.1 -P "$RIZUVIVA_TEST_MARIADB_PORT" \
    -u "$RIZUVIVA_TEST_MARIADB_USER" -p"$RIZUVIVA_TEST_MARIADB_PASSWORD" \
    "$RIZUVIVA_TEST_MARIADB_DATABASE" -N -e "$1"
}
release_sql "DELETE FROM versoes; DELETE FROM versoes_clientes;
  INSERT INTO versoes (programa, versao, cancelado, data_release, quantidade_dia)
  VALUES (0, 2.4, false, NOW(), 0);"

# The shop's Firebird database at a path under the install root, read through the services'
# server: each row of the select as one line.
shop_sql() {
  printf 'set heading off;\n%s;\n' "$2" |
    ISC_USER=$RIZUVIVA_TEST_FIREBIRD_USER ISC_PASSWORD=$RIZUVIVA_TEST_FIREBIRD_PASSWORD \
      isql-fb -q -ch UTF8 "$RIZUVIVA_TEST_FIREBIRD_HOST/$RIZUVIVA_TEST_FIREBIRD_PORT:$install_root/$1" |
    sed 's/[[:space:]]*$//; /^$/d'
}
expect_shop() {
  local got
  got=$(shop_sql "$1" "$2") || fail "the query \"$2\" on $1 failed: $got"
  [[ "$got" == "$3" ]] || fail "\"$2\" on $1 gives \"$got\", not \"$3\""
}

# A Windows program of the shop's machine: the Windows Firebird client reads its own root; the
# native tools of this script keep the services' one.
win() { FIREBIRD=$firebird_root FIREBIRD_LOCK=$firebird_root/lock wine "$@"; }

# Starts a program as Windows starts it and waits until it, the launchers it restarts and the
# programs they start have all ended.
visit() {
  (cd "$(dirname "$1")" && win "$1") >>"$work_dir/wine.log" 2>&1 || true
  timeout 180 wineserver -w || fail "the visit of $1 did not end within 3 minutes"
}
log_text() { iconv -f WINDOWS-1252 -t UTF-8 "$install_root/log_launcher.txt" | tr -d '\r'; }
# Fails unless the log, from the line numbered $1 on, holds each of the other arguments as a
# message, in this order. The script runs with pipefail: no reader of a pipeline here stops
# before its input ends (awk without exit, grep without -q), or a writer still writing would die
# of SIGPIPE and the pipeline fail, or pass, by the timing.
expect_road() {
  local from=$1 step at=0 line
  shift
  for step in "$@"; do
    line=$(log_text | tail -n "+$from" | sed 's/^\[[^]]*\]\[Launcher\] : //' |
      after=$at step=$step awk '
        !found && NR > ENVIRON["after"] && $0 == ENVIRON["step"] { found = NR }
        END { if (found) print found }')
    [[ -n "$line" ]] || fail "the log has no \"$step\" after its line $((from + at)):
$(log_text | tail -n "+$from")"
    at=$line
  done
}
expect_logged() {
  log_text | grep -F -- "$1" >/dev/null || fail "the log does not say \"$1\":
$(log_text)"
}
log_lines() { log_text | wc -l; }
setting() { tr -d '\r' <"$install_root/rizuviva.ini" | sed -n "s/^$1=//p"; }
starts() { cat "$install_root/$1.starts" 2>/dev/null | tr -d '\r' | grep -c . || true; }
expect_starts() {
  local program=$1 times=$2 got
  got=$(starts "$program")
  [[ "$got" == "$times" ]] || fail "$program was started $got times, not $times"
}
expect_content() {
  local file=$1 expected=$2 got
  got=$(tr -d '\r' <"$file" 2>/dev/null || echo "(none)")
  [[ "$got" == "$expected" ]] || fail "$file holds \"$got\", not \"$expected\""
}

# 1. The technician downloads the launcher with the deployment file the vendor hands out.
mkdir -p "$downloads"
cp "$launcher_exe" "$downloads/Rizuviva_launcher.exe"
deployment() {
  printf '%s\r\n' '[deploy]' "ReleaseBaseUrl=http://127.0.0.1:$port/" \
    "CnpjLookupUrl=http://127.0.0.1:$port" "ReleaseDbServer=$1" \
    "ReleaseDbName=$RIZUVIVA_TEST_MARIADB_DATABASE" "ReleaseDbUser=$RIZUVIVA_TEST_MARIADB_USER" \
    "ReleaseDbPassword=$RIZUVIVA_TEST_MARIADB_PASSWORD" "LocalDbUser=SYSDBA" \
    "LocalDbPassword=${RIZUVIVA_TEST_FIREBIRD_PASSWORD:-}" "LocalDbPort=${RIZUVIVA_TEST_FIREBIRD_PORT:-}" \
    "WelcomePauseMs=0" "ReleasePublicKey=$public_key"
}
deployment "127.0.0.1:$RIZUVIVA_TEST_MARIADB_PORT" >"$downloads/rizuviva_deploy.ini"
(cd "$downloads" && exec env FIREBIRD="$firebird_root" FIREBIRD_LOCK="$firebird_root/lock" \
  wine "$downloads/Rizuviva_launcher.exe") \
  >>"$work_dir/wine.log" 2>&1 &
win "$driver_exe" "C:\\users\\loja\\Downloads" instalar >>"$work_dir/wine.log" 2>&1 ||
  fail "the wizard did not go as expected; Wine's output: $(cat "$work_dir/wine.log")"
timeout 180 wineserver -w || fail "the first start did not end within 3 minutes"
cp "$downloads/wizard_installing.bmp" "$output_dir/" 2>/dev/null || true

[[ -f "$install_root/log_launcher.txt" ]] ||
  fail "no install root log; beside the program: $(cat "$downloads/log_launcher.txt" 2>/dev/null)"
# Until the install root exists the log lies beside the program. The first process installs and
# moves the launcher; the one restarted with "-cup" connects, and waits for the downloader to
# prepare a version.
iconv -f WINDOWS-1252 -t UTF-8 "$downloads/log_launcher.txt" |
  grep -F "Baixando arquivos essenciais para instalação..." >/dev/null ||
  fail "the first start fetched no client libraries: $(cat "$downloads/log_launcher.txt")"
expect_road 1 "Baixando listagem de arquivos." "Instalação concluída" \
  "Launcher já instalado em C:\\users\\loja\\Downloads\\, Trocando para C:\\Dezodivurov\\..." \
  "Conectando ao servidor WEB..." "Launcher está na última versão!" "Bem vindo!"
# The databases came out of their archives; the server's holds the company record of the wizard's
# confirmation page (the lookup's data), the point of sale's is left as it came.
log_text | grep -F "Erro" && fail "the first start logged an error"
expect_shop SERVER/BD/base.FDB \
  "select cnpj || '|' || filial || '|' || endereco || '|' || numero || '|' || cep || '|' || cidade from c000004" \
  "12.345.678/0001-90|Padaria Estrela do Norte Ltda|Rua da Conceição|123|01234567|São Paulo"
expect_shop PDV/BD/datpdv.FDB "select banco_host from parametros" "localhost"
# The installed client went where the connection finds it.
cmp -s "$firebird_dll" "$drive_c/windows/system32/fbclient.dll" ||
  fail "the system folder holds no copy of the installed Firebird client"
for file in libmysql.dll fbclient.dll Rizuviva_launcher.exe rizuviva_deploy.ini PDV/rizuviva.exe \
  SERVER/Varnex.exe Ferramentas/SincroBase.exe Manifestos/Estavel/manifesto.txt; do
  [[ -f "$install_root/$file" ]] || fail "the installation left no $file in the install root"
done
cmp -s "$mysql_dll" "$install_root/libmysql.dll" || fail "the install root's libmysql.dll is not the served one"
cmp -s "$firebird_dll" "$install_root/fbclient.dll" || fail "the install root's fbclient.dll is not the served one"
expect_content "$install_root/PDV/versao.txt" "2.4"
[[ "$(setting installType)" == 5 ]] || fail "installType is \"$(setting installType)\", not 5"
wine reg query "$run_key" /v "Rizuviva Launcher" 2>/dev/null | tr -d '\r' |
  grep -F 'C:\Dezodivurov\Rizuviva_launcher.exe' >/dev/null || fail "no logon start in $run_key"
desktop=$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
desktop_unix=$(wine winepath -u "$desktop\\Desktop" 2>/dev/null | tr -d '\r')
ls "$desktop_unix"/*.lnk >/dev/null 2>&1 || fail "no shortcuts on the desktop $desktop_unix"
# Type "Tudo" starts the downloader, the management program twice, the point of sale and the server.
expect_starts rizuviva_downloader.exe 1
expect_starts SERVER/norvamanager.exe 2
expect_starts PDV/rizuviva.exe 1
expect_starts SERVER/Varnex.exe 1
echo "ok: first start through the wizard"

# 2. The release database out of reach: the suite starts as it is; a store module's folder makes
# it the store module's programs.
from=$(($(log_lines) + 1))
deployment "127.0.0.1:9" >"$install_root/rizuviva_deploy.ini"
visit "$install_root/Rizuviva_launcher.exe"
expect_road "$from" "Conectando ao servidor WEB..." "Sem conexão. Bem vindo!"
expect_starts SERVER/norvamanager.exe 4
expect_starts PDV/rizuviva.exe 2
mkdir -p "$install_root/PDV/rizuviva_module"
visit "$install_root/Rizuviva_launcher.exe"
expect_starts PDV/rizuviva.exe 3
expect_starts PDV/rizuviva_sync.exe 1
expect_starts SERVER/norvamanager.exe 4
rmdir "$install_root/PDV/rizuviva_module"
deployment "127.0.0.1:$RIZUVIVA_TEST_MARIADB_PORT" >"$install_root/rizuviva_deploy.ini"
echo "ok: offline starts"

# 3. The vendor publishes 2.5; the downloader prepares it; the next start takes it.
ln -sfn "$work_dir/release/2.5" "$work_dir/served"
release_sql "INSERT INTO versoes (programa, versao, cancelado, data_release, quantidade_dia)
  VALUES (0, 2.5, false, NOW(), 0);"
# The installed version as an earlier commit would have noted it (an installation notes none).
printf 'versaoGeral=2,4\r\n' >>"$install_root/rizuviva.ini"
visit "$install_root/rizuviva_downloader.exe"
[[ "$(setting versaoGeralUp)" == "2,5" ]] || fail "the downloader prepared \"$(setting versaoGeralUp)\""
from=$(($(log_lines) + 1))
visit "$install_root/Rizuviva_launcher.exe"
expect_road "$from" "Versão nova do launcher encontrada, atualizando para v2,5." \
  "Rizuviva_launcher.exe preparado; substitui o launcher em execução ao reiniciar." \
  "Reiniciando..." "Prosseguindo atualização..." "Verificando se a atualização está disponível..." \
  "Atualização liberada." "Verificando arquivos do Sistema..." "PDV\\versao.txt atualizado." \
  "Comparando bancos...3." "Executando Linhas do Script: C:\\Dezodivurov\\Dependencias\\Script.fsql" \
  "Bem vindo!"
log_text | tail -n "+$from" | grep -F "Erro" && fail "the update logged an error"
# The update's script ran on the shop's database.
expect_shop SERVER/BD/base.FDB "select formapgto || '|' || tipo from c000014 where codigo = 'v25'" \
  "migracao 2.5|1"
[[ "$(setting versaoGeral)" == "2,5" ]] || fail "versaoGeral is \"$(setting versaoGeral)\", not 2,5"
expect_content "$install_root/PDV/versao.txt" "2.5"
expect_content "$install_root/Backups/2,4/PDV/versao.txt" "2.4"
cmp -s "$work_dir/release/2.5/Estavel/Rizuviva_launcher.exe" "$install_root/Rizuviva_launcher.exe" ||
  fail "the install root's launcher is not 2.5's"
[[ ! -e "$install_root/Rizuviva_launcher.exe.new" ]] || fail "the new launcher is still beside the installed one"
# The purge takes the Update folder's own files; its subfolders stay, as on every machine.
[[ -z "$(find "$install_root/Update" -maxdepth 1 -type f)" ]] || fail "the Update folder was not purged"
[[ ! -e "$install_root/atualizacao_em_andamento.txt" ]] || fail "the update's journal is left"
# The comparison tool is started by the lower-case name that the update gives it, waited for.
expect_starts Ferramentas/sincrobase.exe 3
grep -q ' -s' "$install_root/Ferramentas/sincrobase.exe.starts" || fail "the comparison tool ran without -s"
echo "ok: 2.5 through the gate"

# 4. Nothing left to update.
from=$(($(log_lines) + 1))
visit "$install_root/Rizuviva_launcher.exe"
expect_road "$from" "Launcher está na última versão!" "Bem vindo!"
log_text | tail -n "+$from" | grep "Atualizando arquivo" >/dev/null && fail "the last start replaced files"
echo "ok: nothing left to update"

# 5. The store module comes to the till (its program, the payment methods the module keeps); the
# release database holds the shop's row. The next start applies the store's settings on the shop's
# database and in the module's files, and starts the store module's programs.
cp "$work_dir/release/2.5/Ruvelina/PDV/rizuviva_module.exe" "$install_root/PDV/rizuviva_module.exe"
mkdir -p "$install_root/PDV/rizuviva_module"
printf 'Dinheiro\r\n' >"$install_root/PDV/rizuviva_module/Formas.txt"
release_sql "DELETE FROM ruvelina_lojas;
  INSERT INTO ruvelina_lojas (cnpj, formas_adc, promo_a1, promo_a2, promo_a3, promo_a4, att_cafe)
  VALUES ('12345678000190', 'Pix;Cheque', true, false, true, false, true);"
from=$(($(log_lines) + 1))
visit "$install_root/Rizuviva_launcher.exe"
expect_road "$from" "Bem vindo!" "Procurando por modificações especiais Ruvelina..." \
  "Modificações encontradas."
expect_shop SERVER/BD/base.FDB \
  "select codigo || '=' || formapgto || '|' || tipo from c000014 where codigo starting with '0001' order by codigo" \
  "000100=Pix|10
000101=Cheque|10"
expect_content "$install_root/PDV/rizuviva_module/Formas.txt" "Dinheiro
Pix
Cheque"
tr -d '\r' <"$install_root/PDV/rizuviva_module/RizuvivaConfig.ini" | grep -x 'promo3=1' >/dev/null ||
  fail "the store's switches are not in RizuvivaConfig.ini: $(cat "$install_root/PDV/rizuviva_module/RizuvivaConfig.ini")"
expect_starts PDV/rizuviva_sync.exe 2
echo "ok: the store's settings on a store-module till"
echo "ok: the whole life of a till under Wine"
