#!/usr/bin/env bash
# Makes src/platform/cp437_forms.inc, the Windows build's table of code page
# 437 forms, from the POSIX build's conversion on this machine. Run it when
# the conversion changes; charset_table_test checks that the table and the
# conversion agree.
set -euo pipefail
cd "$(dirname "$0")/.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Isrc scripts/cp437_table.cc src/platform/charset.cc src/platform/charset_posix.cc -o "$work/cp437_table"
"$work/cp437_table" > src/platform/cp437_forms.inc
echo "src/platform/cp437_forms.inc: $(grep -c '^{' src/platform/cp437_forms.inc) characters"
