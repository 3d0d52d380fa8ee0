#!/usr/bin/env bash
# Starts the Windows build under Wine on a private X server, as on an installed machine, waits
# for the status page and photographs it. Checks the background's colours at the window's top
# and bottom edges and that the page drew something light in its centre area; the picture stays
# behind for a person to look at.
#
#   screenshot_test.sh LAUNCHER_EXE OUTPUT_PNG
#
# Wine prefix: $WINEPREFIX, or one made beside OUTPUT_PNG with tools/wine-prefix.sh.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 LAUNCHER_EXE OUTPUT_PNG" >&2
  exit 2
fi
launcher_exe=$1
output_png=$2
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
output_dir=$(cd "$(dirname "$output_png")" && pwd)
output_png="$output_dir/$(basename "$output_png")"
wine_log="${output_png%.png}.wine.log"

readonly wait_seconds=30
# shellcheck source=tests/ui/screen.sh
source "$repo/tests/ui/screen.sh"

for tool in wine wineserver Xvfb import convert identify compare; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[[ -f "$launcher_exe" ]] || fail "no program at $launcher_exe"

use_wine_prefix "$output_dir"

xvfb_pid=
launcher_pid=
install_root=
created_install_root=false
program_dir=
work_dir=$(mktemp -d)

cleanup() {
  local status=$?
  if [[ -n "$launcher_pid" ]] && kill -0 "$launcher_pid" 2>/dev/null; then
    kill "$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
  fi
  # The prefix's own processes (the virtual desktop among them) end once the program has gone.
  if ! timeout 60 wineserver -w; then
    echo "warning: the Wine prefix $WINEPREFIX still has processes running" >&2
  fi
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  [[ -n "$program_dir" ]] && rm -rf "$program_dir"
  [[ "$created_install_root" == true ]] && rm -rf "$install_root"
  rm -rf "$work_dir"
  exit "$status"
}
trap cleanup EXIT

start_display "$work_dir/xvfb.log"
display=$DISPLAY

# An installed machine: the install root exists and the program has its installed name, so the
# launcher goes straight to the status page instead of the installation wizard.
install_root="$WINEPREFIX/drive_c/Dezodivurov"
if [[ ! -d "$install_root" ]]; then
  mkdir -p "$install_root"
  created_install_root=true
fi
program_dir=$(mktemp -d "$WINEPREFIX/drive_c/rizuviva-screenshot.XXXXXX")
cp "$launcher_exe" "$program_dir/Rizuviva_launcher.exe"

# Dummy deployment values, so that no "incomplete deployment" message replaces the welcome; the
# long pause keeps "Bem vindo!" on screen while the test looks.
export RIZUVIVA_WELCOME_PAUSE_MS=60000
export RIZUVIVA_RELEASE_BASE_URL=http://127.0.0.1:9/
export RIZUVIVA_CNPJ_LOOKUP_URL=http://127.0.0.1:9
export RIZUVIVA_RELEASE_DB_SERVER=127.0.0.1
export RIZUVIVA_RELEASE_DB_NAME=x
export RIZUVIVA_RELEASE_DB_USER=x
export RIZUVIVA_RELEASE_DB_PASSWORD=x
export RIZUVIVA_LOCAL_DB_PASSWORD=x

# A Wine session still running in the prefix would have its desktop on another display (or on
# none); the launcher's window must open on ours.
timeout 60 wineserver -w || fail "the Wine prefix $WINEPREFIX is still in use by other programs"

(cd "$program_dir" && exec wine "$program_dir/Rizuviva_launcher.exe") >"$wine_log" 2>&1 &
launcher_pid=$!

# Prints what is wrong with a screenshot, nothing when it shows the status page as expected.
problems() {
  local shot=$1 framing light
  framing=$(frame_problems "$shot")
  if [[ -n "$framing" ]]; then
    echo "$framing"
    return
  fi
  # The label and the bar are drawn in a near-white the background never reaches.
  light=$(light_pixels "$shot")
  ((light >= 500)) || echo "the centre area has only $light light pixels: the status page is not drawn"
}

# Waits for a screenshot without problems that is also the same as the one before it, so that
# the page has settled (the status line comes with the refresh timer's first ticks).
shot="$work_dir/shot.png"
previous="$work_dir/previous.png"
deadline=$((SECONDS + wait_seconds))
last_problems="no screenshot taken"
settled=false
while ((SECONDS < deadline)); do
  kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended early; see $wine_log"
  if import -display "$display" -window root "$shot" 2>/dev/null; then
    last_problems=$(problems "$shot")
    if [[ -z "$last_problems" ]]; then
      if [[ -f "$previous" ]] &&
        [[ "$(compare -metric AE "$shot" "$previous" null: 2>&1 || true)" == 0 ]]; then
        settled=true
        break
      fi
      cp "$shot" "$previous"
    else
      rm -f "$previous"
    fi
  fi
  sleep 0.5
done
[[ -f "$shot" ]] && cp "$shot" "$output_png"
[[ "$settled" == true ]] || fail "no settled status page within ${wait_seconds} s: $last_problems (screenshot: $output_png, Wine's output: $wine_log)"
echo "ok: status page drawn as expected; screenshot at $output_png"
