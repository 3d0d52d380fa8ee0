#!/usr/bin/env bash
# Makes src/platform/upper_case_table.inc: Windows' upper-casing of names (the table its file
# systems and CompareStringOrdinal use), read from Windows' own calls under Wine, so that the posix
# twin folds letters as Windows does. Run again after a Wine upgrade; the platform contract tests
# under Wine check that the committed table still agrees with the calls.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
x86_64-w64-mingw32-gcc -O2 -Wall -Werror -o "$work/upper_case_table.exe" \
  tools/upper_case_table/upper_case_table.c
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wine-prefix} WINEDEBUG=-all
[[ -d "$WINEPREFIX" ]] || bash tools/wine-prefix.sh "$WINEPREFIX"
{
  echo "// Made by tools/upper-case-table.sh from Windows' own upper-casing ($(wine --version))."
  echo "// Each line: a character of the Basic Multilingual Plane and its capital, in code order."
  wine "$work/upper_case_table.exe" | tr -d '\r'
} >"$work/table.inc"
[[ $(grep -c '^    {0x' "$work/table.inc") -gt 1000 ]] || {
  echo "upper-case-table: Windows' table came out short" >&2
  exit 1
}
mv "$work/table.inc" src/platform/upper_case_table.inc
echo "upper-case-table: src/platform/upper_case_table.inc"
