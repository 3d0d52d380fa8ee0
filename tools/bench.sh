#!/usr/bin/env bash
# Benchmarks, on a release build without sanitizers: what one log line costs on a 50 MB log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh test
cmake --preset linux-bench >/dev/null
cmake --build --preset linux-bench --target rz_log_bench
build/linux-bench/bench/rz_log_bench "$@"
