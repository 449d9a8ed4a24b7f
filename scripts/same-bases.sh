#!/usr/bin/env bash
# Whether two builds of velmora write the same bases: each posts the
# benchmarks' workloads into an empty base, and the base and its indexes
# must come out byte for byte the same. For a change of the text path or the
# writer that must change nothing a board sees (its speed, its memory).
#
#   scripts/same-bases.sh BEFORE_VELMORA AFTER_VELMORA [BUILD]
#
# BUILD is a build folder with velmora-base and velmora-bench-workload
# (default build-bench). Prints one line a case; ends with 1 when a case
# differs or a run fails.
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(realpath "$1")
after=$(realpath "$2")
build=$(realpath "${3:-build-bench}")
base_tool=$build/velmora-base
workload=$build/velmora-bench-workload

scratch=$(mktemp -d "${BENCH_SCRATCH:-/var/tmp}/velmora-same.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
unset VELMORA TAGLINE RNETCONF CONFINFO CNAMES VELMORA_DRIVES VELMORA_JOURNAL VELMORA_RECEIPT

mkdir -p texts answers
"$workload" texts texts 249
"$workload" bigtext big20.txt 20
"$workload" capture cap.cap 20000
"$workload" answers answers 2000 20
# Every byte value, control bytes and 0xFF most of all, in lines of every
# length.
head -c 400000 /dev/urandom >random.bin
callers="answers/CALLER1 answers/CALLER2 answers/CALLER3 answers/CALLER4"

# post NAME VELMORA CREATE_OPTIONS -- ARGS...: an empty base NAME.base made
# with CREATE_OPTIONS, and VELMORA's run into it.
post() {
  local name=$1 velmora=$2 create=$3
  shift 4
  rm -f "$name".base "$name".base.*
  # shellcheck disable=SC2086
  "$base_tool" create "$name.base" $create >/dev/null
  local code=0
  "$velmora" "$@" >/dev/null 2>&1 || code=$?
  echo "$code"
}

failed=0
check() {  # check LABEL CREATE_OPTIONS ARGS... (BASE stands for the base)
  local label=$1 create=$2
  shift 2
  local codes=()
  for which in before after; do
    local velmora=$before
    [[ $which == after ]] && velmora=$after
    local args=()
    for a in "$@"; do args+=("${a//BASE/$which.base}"); done
    codes+=("$(post "$which" "$velmora" "$create" -- "${args[@]}")")
  done
  local same=yes
  [[ ${codes[0]} == "${codes[1]}" ]] || same=no
  for suffix in "" .NDX .IDX; do
    if [[ -e before.base$suffix || -e after.base$suffix ]]; then
      cmp -s "before.base$suffix" "after.base$suffix" || same=no
    fi
  done
  printf '  %-40s exit %s / %s  %s\n' "$label" "${codes[0]}" "${codes[1]}" \
    "$([[ $same == yes ]] && echo same || echo DIFFERENT)"
  [[ $same == yes ]] || failed=1
}

# The two runs of a case follow each other at once: a header that takes the
# run's date and time (a text file without -d) differs only when a minute
# turns between them; run the script again then.
for layout in "" "--idx" "--idx --no-ndx"; do
  echo "== base made with: ${layout:-(the .NDX alone)} =="
  check "249 text files, -z" "$layout" -z BASE @texts/LIST
  check "249 text files, lock + commit" "$layout" BASE @texts/LIST
  check "20 MB text file, -z" "$layout" -z BASE big20.txt
  check "capture of 20,000, -z" "$layout" -z -j BASE cap.cap
  check "2,000 answers, -z" "$layout" -z -qanswers/ANSWER1.TXT BASE $callers
  check "random bytes, -z" "$layout" -z BASE random.bin
  check "random bytes as a capture, -z" "$layout" -z -j BASE random.bin
  check "249 text files, -f -i, -z" "$layout" -z -fSYSOP -i BASE @texts/LIST
done
exit $failed
