#!/usr/bin/env bash
# Benchmarks, on a release build without sanitizers:
#  - what one log line costs on a 50 MB log, against a read-and-rewrite of the whole log;
#  - a 1 GB download over loopback, against curl -o in the same run, with peak memory;
#  - the update walk of 2,000 small files and a 200 MB file, against plain moves and copies;
#  - gate checks per second and the time of one check with 1 to 200 machines at once, on one
#    release database server and on a three-node Galera cluster;
#  - the install root's ownership check of every visit over 3,000 files, against a bare walk;
#  - connected visits of the real launcher with nothing to update: the time to the last program
#    start, the share spent waiting for the release database.
# With an argument, only that one: log, download, update, protection, gate or visit.
set -euo pipefail
only=${1:-}
want() { [[ -z $only || $only == "$1" ]]; }
cd "$(dirname "$0")/.."
bash tools/setup.sh test
cmake --preset linux-bench >/dev/null
cmake --build --preset linux-bench --target rz_log_bench rz_download_bench \
  rz_update_apply_bench rz_gate_bench rz_visit_bench rz_protection_bench rizuviva_release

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

want visit || exit 0
echo "== connected visits with nothing to update"
# The programs of the visit are vouched for with a throw-away key pair, as in the tests.
python3 tests/support/signed_release.py build/linux-bench/rizuviva_release \
  build/linux-bench/tests/signing build/linux-bench/tests/signed-release \
  build/linux-bench/tests/rz_record_call.exe >/dev/null
LC_ALL=pt_BR.UTF-8 build/linux-bench/tests/rz_visit_bench 30
