#!/usr/bin/env bash
# Builds the fuzz targets (clang++, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds, all at once
# (one process per target), starting from the seed corpora in fuzz/corpus.
#
#   scripts/fuzz.sh SECONDS [TARGET...]
#
# Each target starts from the same seed (VELMORA_FUZZ_SEED, default 1), so
# that a run of the test command meets the same inputs each time and a
# finding is met again; give another seed to look further.
#
# Environment: VELMORA_FUZZ_BUILD (the build folder, default build-fuzz),
# VELMORA_FUZZ_WORK (where the grown corpora, logs and crash inputs go,
# default BUILD/fuzz-work). The seed corpora are never written to. Ends
# with status 1 if any target found a crash, a leak, a hang or a failed
# property; its input is in WORK/TARGET/ (crash-*, leak-*, timeout-*).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
all=(clean_line text_reader capture_reader answer_mode conference pcboard_sys settings base_reader writer journal damage)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

build=${VELMORA_FUZZ_BUILD:-build-fuzz}
work=${VELMORA_FUZZ_WORK:-$build/fuzz-work}
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is not installed (Debian: clang, libclang-rt-14-dev)" >&2
  exit 2
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_all >/dev/null

dictionary() {
  case $1 in
    clean_line|text_reader) echo fuzz/dict/text.dict ;;
    capture_reader) echo fuzz/dict/capture.dict ;;
    answer_mode) echo fuzz/dict/answer.dict ;;
    settings|pcboard_sys) echo fuzz/dict/settings.dict ;;
  esac
}

mkdir -p "$work"
work=$(cd "$work" && pwd)
pids=()
for t in "${targets[@]}"; do
  dir="$work/$t"
  mkdir -p "$dir/corpus"
  cp -n fuzz/corpus/"$t"/* "$dir/corpus/" 2>/dev/null || true
  args=(-max_total_time="$seconds" -seed="${VELMORA_FUZZ_SEED:-1}" -timeout=10 -rss_limit_mb=2048 -max_len=65536
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/")
  dict=$(dictionary "$t")
  [ -z "$dict" ] || args+=(-dict="$dict")
  "$build/fuzz_$t" "${args[@]}" "$dir/corpus" >"$dir/log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FOUND; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || echo "?")
  corpus=$(ls "$work/$t/corpus" | wc -l)
  printf '%-15s %-6s %12s runs  corpus %6s  %s\n' "$t" "$result" "$runs" "$corpus" \
    "$(ls "$work/$t" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | tr '\n' ' ')"
done
exit $status
