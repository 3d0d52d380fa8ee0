#!/usr/bin/env bash
# The main job: builds the Linux launcher and runs one visit of it on a throw-away drive C that
# looks like an installed shop machine. Prints the status line as it changes, then the log.
set -euo pipefail

cd "$(dirname "$0")/.."

bash tools/setup.sh main
cmake --preset linux >/dev/null
cmake --build --preset linux --target rizuviva_launcher

drive_c=$(mktemp -d /tmp/rizuviva-drive-c.XXXXXX)
trap 'rm -rf "$drive_c"' EXIT
root="$drive_c/Dezodivurov"
mkdir -p "$root/PDV" "$root/SERVER"
cp build/linux/Rizuviva_launcher.exe "$root/Rizuviva_launcher.exe"
printf '[config]\r\ninstallType=2\r\nrelease=Estavel\r\n' >"$root/rizuviva.ini"
# The deployment file beside the program. These values name no real server: the visit shown
# here does not reach one.
printf '%s\r\n' '[deploy]' \
  'ReleaseBaseUrl=http://127.0.0.1:8080/' 'CnpjLookupUrl=http://127.0.0.1:8081' \
  'ReleaseDbServer=127.0.0.1:3306' 'ReleaseDbName=rizuviva_releases' \
  'ReleaseDbUser=launcher' 'ReleaseDbPassword=demo-only' 'LocalDbPassword=demo-only' \
  'WelcomePauseMs=5000' >"$root/rizuviva_deploy.ini"

echo "== one visit on drive C = $drive_c"
code=0
RIZUVIVA_DRIVE_C="$drive_c" LC_ALL=pt_BR.UTF-8 "$root/Rizuviva_launcher.exe" || code=$?
echo "== exit code $code"
echo "== C:\\Dezodivurov\\log_launcher.txt"
iconv -f WINDOWS-1252 -t UTF-8 "$root/log_launcher.txt" | tr -d '\r'
