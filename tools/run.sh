#!/usr/bin/env bash
# The main job: the whole life of a till, on a throw-away drive C, against real servers on
# loopback (the release server with the sample release, the release database in MariaDB, the
# shop's Firebird server, a stand-in for the CNPJ lookup service):
#   1. first start: the launcher, just downloaded into a Downloads folder, finds no installation;
#      an answer file installs type "Tudo" from version 2.4, and the installation flows into a start
#      that moves the launcher into C:\Dezodivurov\ and restarts it ("-cup");
#   2. the vendor publishes 2.5 with its release desk (checked, files on the release server with
#      the patches of the files that changed since 2.4, proven by the desk's check, a row in the
#      release database with a daily quota of 20; 7 machines registered today); the suite's
#      downloader prepares it, but the shop's weak line cuts its copy of the new launcher short;
#   3. the next start finds the new launcher cut short and makes the published one from the
#      installed 2.4 launcher and its patch (a few hundred bytes instead of the whole file),
#      replaces the launcher and restarts ("-cap"), passes the release gate, backs up and replaces
#      the suite's files, runs the comparison tool and the script, and commits;
#   4. a last start only starts the suite's programs.
# The launcher's status line and progress bar show in the terminal. Answer the wizard yourself:
# RIZUVIVA_INTERACTIVE=1 bash tools/run.sh (in a terminal) leaves the answer file out.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
bash tools/setup.sh main

echo "== build (release, no sanitizers)"
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target rizuviva_launcher rizuviva_release rz_sample_program \
  rz_sample_downloader \
  | grep -v '^\[' || true

demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo"
export RZ_MARIADB_PORT=${RZ_MARIADB_PORT:-26306} RZ_FIREBIRD_PORT=${RZ_FIREBIRD_PORT:-26050}
http_port=${RZ_DEMO_HTTP_PORT:-18480}

server_pid=
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  bash "$root/tools/services.sh" stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

echo "== servers: MariaDB :$RZ_MARIADB_PORT, Firebird :$RZ_FIREBIRD_PORT, release server :$http_port"
bash tools/services.sh start >/dev/null
# shellcheck source=/dev/null
source build/services/env.sh

echo "== the sample release, versions 2.4 and 2.5, signed with a key pair made for this run"
# The vendor's side: the private key stays here; the machine gets the public key in its deployment.
desk=build/linux-release/rizuviva_release
public_key=$("$desk" keygen "$demo/chave-de-publicacao.pem")
python3 tools/sample-release.py --platform linux --programs build/linux-release/sample-programs \
  --launcher build/linux-release/Rizuviva_launcher.exe --archiver tests/fixtures/7z-posix.sh \
  --sign-key "$demo/chave-de-publicacao.pem" --desk "$desk" --out "$demo/release" >/dev/null
# The release server serves the folder that the vendor's release desk publishes into.
mkdir -p "$demo/servidor"
python3 tests/http/http_test_server.py --port "$http_port" --files "$demo/servidor" \
  >"$demo/release-server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$http_port") 2>/dev/null && break
  sleep 0.1
done

release_sql() {
  mariadb --no-defaults -h 127.0.0.1 -P "$RZ_MARIADB_PORT" -u "$RIZUVIVA_TEST_MARIADB_USER" \
    -p"$RIZUVIVA_TEST_MARIADB_PASSWORD" "$RIZUVIVA_TEST_MARIADB_DATABASE" -e "$1"
}
release_sql "DELETE FROM versoes; DELETE FROM versoes_clientes;"

# The release desk's settings: the release database, the public key, the server's folder.
export RIZUVIVA_RELEASE_CONFIG=$demo/rizuviva_release.ini
(umask 077 && printf '%s\n' '[publicacao]' "ReleaseDbServer=127.0.0.1:$RZ_MARIADB_PORT" \
  "ReleaseDbName=$RIZUVIVA_TEST_MARIADB_DATABASE" "ReleaseDbUser=$RIZUVIVA_TEST_MARIADB_USER" \
  "ReleaseDbPassword=$RIZUVIVA_TEST_MARIADB_PASSWORD" "ReleasePublicKey=$public_key" \
  "ReleaseServerFolder=$demo/servidor" >"$RIZUVIVA_RELEASE_CONFIG")
echo "== the vendor checks and publishes 2.4 with the release desk"
"$desk" check "$demo/release/2.4"
"$desk" publish "$demo/release/2.4" --channel Estavel --version 2.4

# A shop's machine: drive C with the machine's registry keys, the launcher in a Downloads folder
# with its deployment file and the technician's answers.
drive_c=$demo/drive_c
export RIZUVIVA_DRIVE_C=$drive_c LC_ALL=pt_BR.UTF-8
downloads="$drive_c/Users/loja/Downloads"
mkdir -p "$downloads" "$drive_c/.registry" "$drive_c/Windows/System32" "$demo/Desktop"
export XDG_DESKTOP_DIR=$demo/Desktop
printf '%s\r\n' 'REGEDIT4' '' \
  '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run]' '' \
  '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Policies\System]' \
  '"EnableLUA"=dword:00000001' >"$drive_c/.registry/HKLM.reg"
cp build/linux-release/Rizuviva_launcher.exe "$downloads/Rizuviva_launcher.exe"
printf '%s\r\n' '[deploy]' \
  "ReleaseBaseUrl=http://127.0.0.1:$http_port/" "CnpjLookupUrl=http://127.0.0.1:$http_port" \
  "ReleaseDbServer=127.0.0.1:$RZ_MARIADB_PORT" "ReleaseDbName=$RIZUVIVA_TEST_MARIADB_DATABASE" \
  "ReleaseDbUser=$RIZUVIVA_TEST_MARIADB_USER" "ReleaseDbPassword=$RIZUVIVA_TEST_MARIADB_PASSWORD" \
  "LocalDbUser=$RIZUVIVA_TEST_FIREBIRD_USER" "LocalDbPassword=$RIZUVIVA_TEST_FIREBIRD_PASSWORD" \
  "LocalDbPort=$RZ_FIREBIRD_PORT" "WelcomePauseMs=1500" "ReleasePublicKey=$public_key" >"$downloads/rizuviva_deploy.ini"
if [[ -z "${RIZUVIVA_INTERACTIVE:-}" ]]; then
  printf '%s\r\n' '[instalacao]' 'tipo=Tudo' 'cnpj=12345678000190' >"$downloads/rizuviva_respostas.ini"
fi

launcher_running() { pgrep -f 'Rizuviva_launcher.exe' >/dev/null; }
# Starts the launcher and waits for it and for the launchers it restarts, one after the other.
visit() {
  # Windows starts the program file as it is; here it needs its execute permission.
  chmod +x "$1"
  "$1" || true
  sleep 0.5
  while launcher_running; do sleep 0.2; done
  echo
}

echo
echo "== 1. first start, from the Downloads folder"
visit "$downloads/Rizuviva_launcher.exe"
root_folder=$drive_c/Dezodivurov
while pgrep -f rizuviva_downloader.exe >/dev/null; do sleep 0.2; done

echo "== 2. the vendor publishes 2.5 with a daily quota of 20 (7 shops took it today); the"
echo "==    downloader prepares it"
"$desk" check "$demo/release/2.5"
"$desk" publish "$demo/release/2.5" --channel Estavel --version 2.5 --quota 20 \
  --key "$demo/chave-de-publicacao.pem"
echo "== the vendor checks what the release server now serves, patches and all"
"$desk" check "$demo/servidor"
release_sql "INSERT INTO versoes_clientes (pc_id, prog_id, versao, data)
  SELECT CONCAT('LOJA', seq), 0, 2.5, NOW() FROM seq_1_to_7;"
"$root_folder/rizuviva_downloader.exe"
grep -a 'versaoGeralUp' "$root_folder/rizuviva.ini" | tr -d '\r'
echo "==    (the shop's line cut the downloader's copy of the new launcher at 4 kB)"
truncate -s 4096 "$root_folder/Update/Rizuviva_launcher.exe"

echo "== 3. the next start takes 2.5"
visit "$root_folder/Rizuviva_launcher.exe"
while pgrep -f rizuviva_downloader.exe >/dev/null; do sleep 0.2; done

echo "== 4. a last start"
visit "$root_folder/Rizuviva_launcher.exe"

echo "== the log, C:\\Dezodivurov\\log_launcher.txt"
iconv -f WINDOWS-1252 -t UTF-8 "$root_folder/log_launcher.txt" | tr -d '\r'
echo "== what came as a patch rather than whole"
iconv -f WINDOWS-1252 -t UTF-8 "$root_folder/log_launcher.txt" | tr -d '\r' |
  grep -E 'Baixando correção|pela correção|Correção de|não confere' || echo "  (nothing)"
echo "== the settings file"
tr -d '\r' <"$root_folder/rizuviva.ini"
echo "== backups of 2.4's files (the installed version before the first commit reads 0)"
(cd "$root_folder/Backups" && find . -type f | sort | awk 'NR <= 20')
echo "== the shop's server database: company record and the rows the two versions' scripts left"
printf '%s\n' "SELECT CNPJ, FILIAL, CEP FROM C000004;" "SELECT CODIGO, FORMAPGTO FROM C000014;" |
  isql-fb -q -user SYSDBA "$root_folder/SERVER/BD/base.FDB" 2>&1 | sed '/^$/d'
echo "== the rollout as the vendor's release desk shows it (rizuviva_release status)"
"$desk" status
echo "== programs started, and how often"
for program in rizuviva_downloader.exe PDV/rizuviva.exe PDV/rizuviva_sync.exe SERVER/Varnex.exe \
  SERVER/norvamanager.exe; do
  echo "  $program: $(cat "$root_folder/$program.starts" 2>/dev/null | wc -l)"
done
echo
echo "drive C:   $drive_c"
echo "the log:   $root_folder/log_launcher.txt"
echo "the demo leaves the drive in place; the next run starts afresh."
