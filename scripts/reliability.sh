#!/usr/bin/env bash
# The longer reliability runs: the concurrency soak with 20 times the work of
# the test, 1,000 kills in the middle of postings, the full disk and bad
# input once more, on the normal build and on the sanitizer build.
#
#   scripts/reliability.sh [SOAK_SCALE] [KILLS]
set -euo pipefail
cd "$(dirname "$0")/.."

scale=${1:-20}
kills=${2:-1000}
targets=(velmora velmora-base velmora_board_standin velmora_reliability_tests)
for dir in build-reliability build-reliability-asan; do
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ "$dir" = build-reliability-asan ] && flags=(-DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON)
  echo "== $dir: soak x$scale, $kills kills =="
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" --target "${targets[@]}" >/dev/null
  VELMORA_SOAK_SCALE=$scale VELMORA_CRASH_KILLS=$kills \
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/velmora_reliability_tests"
done
