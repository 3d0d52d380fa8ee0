#!/usr/bin/env bash
# Benchmarks, on a release build without sanitizers:
#  - what one log line costs on a 50 MB log, against a read-and-rewrite of the whole log;
#  - a 1 GB download over loopback, against curl -o in the same run, with peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh test
cmake --preset linux-bench >/dev/null
cmake --build --preset linux-bench --target rz_log_bench rz_download_bench

echo "== log lines on a 50 MB log"
build/linux-bench/bench/rz_log_bench

echo "== 1 GB download over loopback"
state=build/linux-bench/bench-server
port=18190
bash tests/http/http_server.sh start "$port" "$state"
trap 'bash tests/http/http_server.sh stop "$port" "$state"' EXIT
build/linux-bench/bench/rz_download_bench "http://127.0.0.1:$port" 1073741824
