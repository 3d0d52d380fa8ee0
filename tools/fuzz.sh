#!/usr/bin/env bash
# Fuzzes the parsers with libFuzzer: builds the fuzz preset (clang, ASan + UBSan) and runs each
# target of tests/fuzz/ in turn, from its seeds in tests/fuzz/corpus/<target>/.
#
#   tools/fuzz.sh                    every target, each until 1,000,000 runs or 10 minutes
#   tools/fuzz.sh <target>           that target only (listing, profile_ini, text_file, ...)
#   tools/fuzz.sh <target> <seconds> that target, at most that long (1,000,000 runs at most)
#   tools/fuzz.sh all <seconds>      every target, each at most that long
#
# A crash, a sanitizer report, a leak, an input slower than 10 s (-timeout) or a run above 2 GB
# (-rss_limit_mb) is a finding: its input lands in build/fuzz/findings/<target>/ and the command
# exits non-zero after the other targets. The inputs a run finds that reach new code are merged
# into tests/fuzz/corpus/<target>/ (-merge=1 keeps only those that add coverage), so that the
# next run, and the repository, start from them. RZ_FUZZ_BUILD_JOBS sets the build's parallelism
# (default 1: the build shares the machine).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD

targets_all=(listing profile_ini text_file url_encoding company_lookup sql_script
  named_parameters release_manifest answer_file settings_file update_journal
  pending_configuration manifest_numbers outcome_queue desk_form desk_settings tree_check)
target=${1:-all}
seconds=${2:-600}
runs=1000000

if [[ "$target" == all ]]; then
  targets=("${targets_all[@]}")
elif [[ " ${targets_all[*]} " == *" $target "* ]]; then
  targets=("$target")
else
  echo "usage: $0 [all|<target>] [seconds]; targets: ${targets_all[*]}" >&2
  exit 2
fi
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "seconds must be a positive whole number: $seconds" >&2
  exit 2
fi

bash tools/setup.sh fuzz

echo "== build (fuzz preset: clang, libFuzzer, ASan + UBSan)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${RZ_FUZZ_BUILD_JOBS:-1}"

build=$root/build/fuzz
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets that read and write files make their drive C in here; a run that ended at a finding
# leaves its folder, which the next run clears.
export TMPDIR=$build/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

failed=()
summary=()
for name in "${targets[@]}"; do
  program=$build/fuzz/fuzz_$name
  kept=$root/tests/fuzz/corpus/$name
  work=$build/work/$name
  findings=$build/findings/$name
  log=$build/logs/$name.log
  mkdir -p "$kept" "$work" "$findings" "$(dirname "$log")"

  echo "== fuzz $name: at most $runs runs or $seconds s (log: ${log#"$root"/})"
  # New inputs go to the work folder; the kept seeds are read from the second folder.
  status=0
  started=$SECONDS
  "$program" -runs=$runs -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$kept" >"$log" 2>&1 || status=$?
  elapsed=$((SECONDS - started))
  grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs|stat::)' "$log" || true

  if ((status != 0)); then
    echo "!! $name: finding (exit $status), input in ${findings#"$root"/}/; report:"
    grep -E 'ERROR:|SUMMARY:|property broken|runtime error' "$log" | head -5 || true
    failed+=("$name")
    summary+=("$name: FINDING")
    continue
  fi

  # Into the kept corpus go the inputs that reach an edge it does not reach yet. Edges count once
  # however often they run (-use_counters=0), which keeps the corpus at a few hundred files and
  # leaves the files already there as they are.
  before=$(find "$kept" -type f | wc -l)
  "$program" -merge=1 -use_counters=0 -rss_limit_mb=2048 -timeout=10 "$kept" "$work" \
    >"$build/logs/$name.merge.log" 2>&1
  after=$(find "$kept" -type f | wc -l)
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  summary+=("$name: $executed runs in $elapsed s, $speed exec/s, corpus $before -> $after")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "findings in: ${failed[*]}"
  exit 1
fi
