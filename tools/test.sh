#!/usr/bin/env bash
# The test command: installs what is missing, builds the three targets (Linux with ASan and
# UBSan, Windows x64, Windows x86), then runs the Linux tests natively and the Windows x64 tests
# under Wine in a prefix of the project's own. Exits non-zero when anything fails. Each phase's
# time is printed at the end ("== phase ...").
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tools/phase_times.sh
source tools/phase_times.sh

# The project's own Wine prefix from the start, so that the clean-up of a run that failed early
# stops that prefix's programs and no other.
export WINEPREFIX="$root/build/wine-prefix"

cleanup() {
  bash tools/services.sh stop >/dev/null 2>&1 || true
  bash tools/galera.sh stop >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  phase_report
}
trap cleanup EXIT

phase "packages"
bash tools/setup.sh test
# The Windows database clients that the Windows tests load, the Windows 7-Zip that their sample
# release serves and the libzstd the Windows builds link, built from Debian's mariadb,
# firebird3.0, 7zip and libzstd sources once per machine (kept in ~/.cache/rizuviva) and copied
# under build/.
phase "Windows MySQL client"
bash tools/mysql-client.sh
phase "Windows Firebird client"
bash tools/firebird-client.sh
phase "Windows 7-Zip"
bash tools/windows-7zip.sh
# The libzstd that the Windows launchers link for their patches, from Debian's libzstd source.
phase "Windows libzstd"
bash tools/windows-zstd.sh

for preset in linux windows-x64 windows-x86; do
  phase "build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

phase "the Windows programs' manifests"
python3 tools/pe-load-config.py check build/windows-x64/Rizuviva_launcher.exe \
  build/windows-x86/Rizuviva_launcher.exe
python3 tools/check-manifest.py build/windows-x64/Rizuviva_launcher.exe \
  build/windows-x86/Rizuviva_launcher.exe

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
phase "Wine prefix"
echo "$WINEPREFIX"
bash tools/wine-prefix.sh "$WINEPREFIX"

# The database servers of the data-access tests (MariaDB, Firebird) on private loopback ports;
# their addresses and test-only credentials reach the tests through the environment.
phase "database servers"
bash tools/services.sh start
# The release database as a three-node Galera cluster, for the gate's storms on a cluster.
bash tools/galera.sh start
# shellcheck source=/dev/null
source build/services/env.sh
# shellcheck source=/dev/null
source build/galera/env.sh

# The Linux tests and the Windows tests run side by side, each two at a time (the presets' jobs):
# the Windows run has release and shop databases of its own (tools/services.sh) and a release
# server port of its own; its output is kept in a file and printed whole when it ends.
phase "tests"
windows_log=$root/build/windows-x64/ctest.log
rm -f "$windows_log" "$windows_log.result"
(
  export RIZUVIVA_TEST_MARIADB_DATABASE=$RIZUVIVA_TEST_WINDOWS_MARIADB_DATABASE
  export RIZUVIVA_TEST_MARIADB_UNMIGRATED_DATABASE=$RIZUVIVA_TEST_WINDOWS_MARIADB_UNMIGRATED_DATABASE
  export RIZUVIVA_TEST_FIREBIRD_DATABASE=$RIZUVIVA_TEST_WINDOWS_FIREBIRD_DATABASE
  started=$SECONDS
  windows_status=0
  ctest --preset windows-x64 >"$windows_log" 2>&1 || windows_status=1
  echo "$windows_status $((SECONDS - started))" >"$windows_log.result"
) &
windows_tests=$!

status=0
echo "== tests: linux (the Windows tests go on beside them, into $windows_log)"
linux_started=$SECONDS
ctest --preset linux || status=1
phase_record "tests: linux" $((SECONDS - linux_started))

wait "$windows_tests" || true
echo "== tests: windows-x64 under Wine"
cat "$windows_log"
read -r windows_status windows_seconds <"$windows_log.result" || windows_status=1
phase_record "tests: windows-x64 under Wine" "${windows_seconds:-0}"
[[ "$windows_status" == 0 ]] || status=1

exit $status
