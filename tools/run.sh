#!/usr/bin/env bash
# The main job: builds the Linux launcher and runs one visit of it on a throw-away drive C that
# looks like an installed shop machine. Prints the status line as it changes, then the log.
set -euo pipefail

cd "$(dirname "$0")/.."

bash tools/setup.sh main
# The build a shop would run: no sanitizers, stripped, its symbols beside it.
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target rizuviva_launcher

drive_c=$(mktemp -d /tmp/rizuviva-drive-c.XXXXXX)
trap 'rm -rf "$drive_c"' EXIT
root="$drive_c/Dezodivurov"
mkdir -p "$root/PDV" "$root/SERVER"
cp build/linux-release/Rizuviva_launcher.exe "$root/Rizuviva_launcher.exe"
# The suite's programs of a PDV machine: stand-ins that note their start.
for program in rizuviva_downloader.exe SERVER/norvamanager.exe; do
  printf '#!/bin/sh\necho "%s" >>"%s/programas-iniciados.txt"\n' "$program" "$drive_c" >"$root/$program"
  chmod +x "$root/$program"
done
printf '[config]\r\ninstallType=2\r\nrelease=Estavel\r\n' >"$root/rizuviva.ini"
# The deployment file beside the program. No release database answers at this address, so the
# visit shown here is an offline one: it starts the suite as it is.
printf '%s\r\n' '[deploy]' \
  'ReleaseBaseUrl=http://127.0.0.1:8080/' 'CnpjLookupUrl=http://127.0.0.1:8081' \
  'ReleaseDbServer=127.0.0.1:3306' 'ReleaseDbName=rizuviva_releases' \
  'ReleaseDbUser=launcher' 'ReleaseDbPassword=demo-only' 'LocalDbPassword=demo-only' \
  'WelcomePauseMs=5000' >"$root/rizuviva_deploy.ini"

# The machine's registry keys, as a Windows machine has them.
mkdir -p "$drive_c/.registry"
printf '%s\r\n' 'REGEDIT4' '' \
  '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run]' '' \
  '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Policies\System]' \
  '"EnableLUA"=dword:00000001' >"$drive_c/.registry/HKLM.reg"

echo "== one visit on drive C = $drive_c"
code=0
RIZUVIVA_DRIVE_C="$drive_c" LC_ALL=pt_BR.UTF-8 "$root/Rizuviva_launcher.exe" || code=$?
echo "== exit code $code"
echo "== C:\\Dezodivurov\\log_launcher.txt"
iconv -f WINDOWS-1252 -t UTF-8 "$root/log_launcher.txt" | tr -d '\r'
sleep 1  # the programs were started, not waited for
echo "== programs started"
cat "$drive_c/programas-iniciados.txt" 2>/dev/null || echo "(none)"
