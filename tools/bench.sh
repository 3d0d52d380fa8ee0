#!/usr/bin/env bash
# Benchmarks, on a release build without sanitizers:
#  - what one log line costs on a 50 MB log, against a read-and-rewrite of the whole log;
#  - a 1 GB download over loopback, against curl -o in the same run, with peak memory;
#  - the update walk of 2,000 small files and a 200 MB file, against plain moves and copies;
#  - gate checks per second and the time of one check with 1 to 200 machines at once, on one
#    release database server and on a three-node Galera cluster;
#  - the install root's ownership check of every visit over 3,000 files, against a bare walk;
#  - connected visits of the real launcher with nothing to update: the time to the last program
#    start, the share spent waiting for the release database;
#  - an update on a weak line: the bytes the desk's patches send against the whole changed files
#    (the Windows launcher at two commits that differ by a small code change, a Firebird database
#    archive with a few changed rows, the sample suite's 2.4 and 2.5), the time to bring a file
#    over a 2 Mbit/s line that cuts the first transfer halfway, and the peak memory of applying
#    the patch of a 200 MB file.
# With an argument, only that one: log, download, update, protection, gate, visit or weak.
# RZ_BENCH_LAUNCHER_COMMITS names the launcher's two commits of the weak line ("45b8bcb~1 45b8bcb").
set -euo pipefail
only=${1:-}
want() { [[ -z $only || $only == "$1" ]]; }
cd "$(dirname "$0")/.."
bash tools/setup.sh test
cmake --preset linux-bench >/dev/null
cmake --build --preset linux-bench --target rz_log_bench rz_download_bench \
  rz_update_apply_bench rz_gate_bench rz_visit_bench rz_protection_bench rz_delta_bench \
  rizuviva_release rizuviva_launcher rz_sample_program rz_sample_downloader

if want log; then
  echo "== log lines on a 50 MB log"
  build/linux-bench/bench/rz_log_bench
fi

state=build/linux-bench/bench-server
port=18190
trap 'bash tests/http/http_server.sh stop "$port" "$state" >/dev/null 2>&1 || true; bash tools/services.sh stop >/dev/null 2>&1 || true; bash tools/galera.sh stop >/dev/null 2>&1 || true' EXIT
if want download; then
  echo "== 1 GB download over loopback"
  bash tests/http/http_server.sh start "$port" "$state"
  build/linux-bench/bench/rz_download_bench "http://127.0.0.1:$port" 1073741824
fi

if want update; then
  echo "== the update walk of an update"
  build/linux-bench/bench/rz_update_apply_bench 200
fi

if want protection; then
  echo "== the install root's ownership check over 3,000 files"
  build/linux-bench/bench/rz_protection_bench
fi

if want gate; then
  echo "== gate checks against the release database: one server and a Galera cluster, counted and on places"
  bash tools/services.sh start >/dev/null
  bash tools/galera.sh start >/dev/null
  # shellcheck source=/dev/null
  source build/services/env.sh
  # shellcheck source=/dev/null
  source build/galera/env.sh
  LC_ALL=pt_BR.UTF-8 build/linux-bench/bench/rz_gate_bench
fi

# The programs of the visits and the files of the weak line are vouched for with a throw-away key
# pair, as in the tests.
if want visit || want weak; then
  python3 tests/support/signed_release.py build/linux-bench/rizuviva_release \
    build/linux-bench/tests/signing build/linux-bench/tests/signed-release \
    build/linux-bench/tests/rz_record_call.exe >/dev/null
fi

if want visit; then
  echo "== connected visits with nothing to update"
  LC_ALL=pt_BR.UTF-8 build/linux-bench/tests/rz_visit_bench 30
fi

want weak || exit 0
echo "== an update on a weak line: bytes on the wire"
delta=build/linux-bench/bench-delta
rm -rf "$delta"
mkdir -p "$delta"
# The project's own Windows launcher at two commits, each exported from git and built apart (the
# compiler cache makes that quick).
root=$PWD
bash tools/windows-zstd.sh >/dev/null
read -r -a commits <<<"${RZ_BENCH_LAUNCHER_COMMITS:-45b8bcb~1 45b8bcb}"
for i in 0 1; do
  source_dir=$delta/launcher-source-$i
  mkdir -p "$source_dir"
  git archive "${commits[$i]}" | tar -x -C "$source_dir"
  (cd "$source_dir" && cmake --preset windows-x64 -DRZ_WINDOWS_ZSTD="$root/build/windows-zstd/x64" \
    >/dev/null 2>&1 &&
    cmake --build --preset windows-x64 --target rizuviva_launcher >/dev/null)
  mkdir -p "$delta/launcher-$i"
  cp "$source_dir/build/windows-x64/Rizuviva_launcher.exe" "$delta/launcher-$i/"
  rm -rf "$source_dir"
done
# The server's database archive: 20,000 rows, then the same database with 10 of them changed.
for i in 0 1; do mkdir -p "$delta/database-$i/SERVER/BD" "$delta/stored-$i/SERVER/BD"; done
{
  echo "CREATE DATABASE '$PWD/$delta/basenovo.FDB' USER 'SYSDBA' DEFAULT CHARACTER SET WIN1252;"
  cat tools/shop_tables.sql
  echo "SET TERM ^ ;"
  echo "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= 20000) DO BEGIN"
  echo "  INSERT INTO C000014 (CODIGO, FORMAPGTO, TIPO) VALUES (:i, 'forma de pagamento ' || :i, 1);"
  echo "  i = i + 1; END END^"
  echo "SET TERM ; ^"
  echo "COMMIT;"
} | isql-fb -q -user SYSDBA >/dev/null
(cd "$delta" && 7zz a -tzip database-0/SERVER/BD/BANCO.zip basenovo.FDB >/dev/null &&
  7zz a -tzip -mx0 stored-0/SERVER/BD/BANCO.zip basenovo.FDB >/dev/null)
echo "UPDATE C000014 SET FORMAPGTO = 'mudada' WHERE CODIGO IN ('7', '70', '700', '7000', '17', '170', '1700', '17000', '123', '12345'); COMMIT;" |
  isql-fb -q -user SYSDBA "$PWD/$delta/basenovo.FDB" >/dev/null
(cd "$delta" && 7zz a -tzip database-1/SERVER/BD/BANCO.zip basenovo.FDB >/dev/null &&
  7zz a -tzip -mx0 stored-1/SERVER/BD/BANCO.zip basenovo.FDB >/dev/null)
# The sample suite's two versions (tools/sample-release.py), the channel's folder of each.
python3 tools/sample-release.py --platform linux --programs build/linux-bench/sample-programs \
  --launcher build/linux-bench/Rizuviva_launcher.exe --archiver tests/fixtures/7z-posix.sh \
  --out "$delta/sample" >/dev/null
build/linux-bench/bench/rz_delta_bench bytes \
  "Windows launcher, ${commits[0]} to ${commits[1]}" "$delta/launcher-0" "$delta/launcher-1" \
  "BANCO.zip, 10 of 20,000 rows changed" "$delta/database-0" "$delta/database-1" \
  "the sample suite, 2.4 to 2.5" "$delta/sample/2.4/Estavel" "$delta/sample/2.5/Estavel"
echo "   for comparison, the database archive stored rather than deflated:"
build/linux-bench/bench/rz_delta_bench bytes \
  "BANCO.zip stored (7z -mx0)" "$delta/stored-0" "$delta/stored-1" | head -n 1

echo "== an update on a weak line: 2 Mbit/s, the first transfer cut halfway"
bash tests/http/http_server.sh start "$port" "$state"
LC_ALL=pt_BR.UTF-8 build/linux-bench/bench/rz_delta_bench line "http://127.0.0.1:$port" \
  "$state/served" "$delta/launcher-0/Rizuviva_launcher.exe" "$delta/launcher-1/Rizuviva_launcher.exe"

echo "== peak memory of applying the patch of a 200 MB file"
build/linux-bench/bench/rz_delta_bench memory 200
rm -rf "$delta"
