#!/usr/bin/env bash
# Starts the Windows build under Wine on a private X server as on a machine without
# installation, and drives its installation wizard with wizard_driver.exe through window messages:
# a type, a CNPJ typed key by key and Enter, the confirmation page with the data of the CNPJ
# lookup's stand-in (the tests' HTTP server); then, in a second start, the server page. Each page
# is photographed and checked for its size, the background and something drawn in the page area.
#
#   wizard_test.sh LAUNCHER_EXE DRIVER_EXE OUTPUT_FOLDER
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 LAUNCHER_EXE DRIVER_EXE OUTPUT_FOLDER" >&2
  exit 2
fi
launcher_exe=$1
driver_exe=$2
mkdir -p "$3"
output_dir=$(cd "$3" && pwd)
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tests/ui/screen.sh
source "$repo/tests/ui/screen.sh"

for tool in wine wineserver Xvfb convert identify python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

use_wine_prefix "$output_dir"

xvfb_pid=
server_pid=
launcher_pid=
work_dir=$(mktemp -d)
program_dir=
install_root="$WINEPREFIX/drive_c/Dezodivurov"
kept_root=

cleanup() {
  local status=$?
  [[ -n "$launcher_pid" ]] && kill "$launcher_pid" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "$program_dir" ]] && rm -rf "$program_dir"
  rm -rf "$install_root"
  [[ -n "$kept_root" ]] && mv "$kept_root" "$install_root"
  rm -rf "$work_dir"
  exit "$status"
}
trap cleanup EXIT

timeout 60 wineserver -w || fail "the Wine prefix $WINEPREFIX is still in use by other programs"
# No install root: the launcher's first start shows the wizard.
if [[ -d "$install_root" ]]; then
  kept_root="$work_dir/kept-root"
  mv "$install_root" "$kept_root"
fi
start_display "$work_dir/xvfb.log"

# The CNPJ lookup's stand-in, on a free port.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$repo/tests/http/http_test_server.py" --port "$port" >"$work_dir/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

export RIZUVIVA_CNPJ_LOOKUP_URL="http://127.0.0.1:$port"
export RIZUVIVA_RELEASE_BASE_URL="http://127.0.0.1:$port/"
export RIZUVIVA_RELEASE_DB_SERVER=127.0.0.1:9
program_dir=$(mktemp -d "$WINEPREFIX/drive_c/rizuviva-wizard.XXXXXX")
cp "$launcher_exe" "$program_dir/Rizuviva_launcher.exe"
cp "$driver_exe" "$program_dir/wizard_driver.exe"
shots_windows="C:\\$(basename "$program_dir")"

run_scenario() {
  local scenario=$1
  (cd "$program_dir" && exec wine "$program_dir/Rizuviva_launcher.exe") >"$work_dir/launcher-$scenario.log" 2>&1 &
  launcher_pid=$!
  wine "$program_dir/wizard_driver.exe" "$shots_windows" "$scenario" ||
    fail "the wizard ($scenario) did not go as expected; Wine's output: $(cat "$work_dir/launcher-$scenario.log")"
  kill "$launcher_pid" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  wait "$launcher_pid" 2>/dev/null || true
  launcher_pid=
  rm -rf "$install_root"
}
run_scenario tudo
run_scenario pdv

for page in type cnpj confirmation server; do
  shot="$output_dir/wizard_$page.png"
  convert "$program_dir/wizard_$page.bmp" "$shot" || fail "no photograph of the $page page"
  problems=$(frame_problems "$shot")
  [[ -z "$problems" ]] || fail "the $page page: $problems (screenshot: $shot)"
  light=$(light_pixels "$shot")
  ((light >= 500)) || fail "the $page page has only $light light pixels in its area (screenshot: $shot)"
done
echo "ok: the wizard's pages drawn and driven as expected; screenshots in $output_dir"
