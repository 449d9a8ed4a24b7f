#!/usr/bin/env bash
# The benchmarks: velmora's whole runs timed with hyperfine (medians of
# several runs) against bench/floor.cc, the least any poster can do for the
# same messages, and peak memory from /usr/bin/time -v. Not part of the
# tests; takes a few minutes.
#
#   scripts/bench.sh [--quick]
#
# --quick leaves out the posting of 100,000 captured messages with locking
# and commit (the one case that waits on the disk). With valgrind installed
# the goals' runs are also counted in instructions (callgrind). Settings from the
# environment: BENCH_BUILD (build folder, default build-bench), BENCH_SCRATCH
# (where the scratch folder is made; default /var/tmp, which should be on the
# local disk, not tmpfs), BENCH_RUNS (runs per command, default 5).
#
# The table goes to standard output and to $BENCH_BUILD/bench-results.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BENCH_BUILD:-$root/build-bench}
runs=${BENCH_RUNS:-5}
quick=0
[[ ${1:-} == --quick ]] && quick=1

# The tools: hyperfine and GNU time, from Debian.
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})); then
  echo "== installing ${missing[*]} =="
  sudo=""
  ((EUID != 0)) && sudo=sudo
  $sudo apt-get install -y "${missing[@]}" >/dev/null || {
    $sudo apt-get update >/dev/null
    $sudo apt-get install -y "${missing[@]}" >/dev/null
  }
fi

echo "== build (Release) in $build =="
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target velmora velmora-base velmora-bench-workload velmora-bench-floor \
  velmora-bench-contention velmora-bench-lockhold velmora-bench-pairs velmora-bench-empty \
  velmora-bench-empty-cxx >/dev/null
velmora=$build/velmora
base_tool=$build/velmora-base
workload=$build/velmora-bench-workload
floor=$build/velmora-bench-floor
contention=$build/velmora-bench-contention
lockhold=$build/velmora-bench-lockhold
pairs=$build/velmora-bench-pairs
empty=$build/velmora-bench-empty
empty_cxx=$build/velmora-bench-empty-cxx

scratch=$(mktemp -d "${BENCH_SCRATCH:-/var/tmp}/velmora-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fs=$(stat -f -c %T "$scratch")
[[ $fs == tmpfs ]] && echo "warning: $scratch is on tmpfs; fsync costs nothing there" >&2
cd "$scratch"
# Nothing from the caller's environment changes what velmora does.
unset VELMORA TAGLINE RNETCONF CONFINFO CNAMES VELMORA_DRIVES

# An empty base before every timed run.
cat >reset <<EOF
#!/bin/sh
rm -f "\$1" "\$1.NDX" && exec "$base_tool" create "\$1" >/dev/null
EOF
chmod +x reset
# The same without arguments, for velmora-bench-pairs.
printf '#!/bin/sh\nexec "%s/reset" "%s/base"\n' "$scratch" "$scratch" >reset-base
chmod +x reset-base
# Before a timed run that flushes: the empty base, then every dirty page of
# the runs before it written out, so that the run's flushes wait for its own
# writes only (ext4 commits other files' pending data with a flush).
printf '#!/bin/sh\n"%s/reset" "$1" && exec sync\n' "$scratch" >reset-synced
chmod +x reset-synced

echo "== workloads in $scratch ($fs) =="
mkdir -p texts answers20 answers40
"$workload" texts texts 249
"$workload" bigtext big20.txt 20
"$workload" bigtext big40.txt 40
"$workload" capture cap100k.cap 100000
"$workload" capture cap200k.cap 200000
"$workload" capture cap20k.cap 20000
"$workload" answers answers20 2000 20
"$workload" answers answers40 4000 40
"$workload" small small.txt
du -sh texts big20.txt big40.txt cap100k.cap cap200k.cap answers20 answers40 | sed 's/^/  /'

results=$build/bench-results.md
rows=()

# Arithmetic on the seconds hyperfine reports.
ms() { awk -v s="$1" -v d="${2:-1}" 'BEGIN { printf "%." d "f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mark() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? "ok" : "MISSED") }'; }

# median_of CSV LINE: the median (seconds) of the LINE-th command of a
# hyperfine CSV export.
median_of() { awk -F, -v line="$2" 'NR == line + 1 { print $4 }' "$1"; }

# peak_kb ARGS...: velmora's peak resident memory in KiB for one run.
peak_kb() {
  ./reset base
  /usr/bin/time -v -o mem.txt "$velmora" "$@" >/dev/null 2>&1
  awk -F': ' '/Maximum resident set size/ { print $2 }' mem.txt
}

# median_kb COMMAND...: the median peak resident memory in KiB of nine runs
# of COMMAND, each into an empty base (a single run varies by some 100 KiB
# with where the libraries are mapped).
median_kb() {
  for _ in 1 2 3 4 5 6 7 8 9; do
    ./reset base
    /usr/bin/time -v -o mem.txt "$@" >/dev/null 2>&1
    awk -F': ' '/Maximum resident set size/ { print $2 }' mem.txt
  done | sort -n | sed -n 5p
}

# plan_from NAME ARGS...: velmora's run into an empty base, checked, and the
# plan of its messages for the floor (NAME.plan).
plan_from() {
  local name=$1
  shift
  ./reset base
  local code=0
  "$velmora" "$@" >/dev/null 2>&1 || code=$?
  if ((code != 0)); then
    echo "velmora $* ended with exit code $code" >&2
    exit 1
  fi
  "$base_tool" check base >/dev/null || {
    echo "$name: the base fails its check" >&2
    exit 1
  }
  "$floor" plan base "$name.plan"
  messages=$(stat -c %s "$name.plan")
}

# measure NAME RUNS FLOOR_FLAG "VELMORA ARGS" "FLOOR INPUTS": times velmora
# and the floor for the same messages, and velmora's peak memory.
measure() {
  local name=$1 count=$2 floor_flag=$3 args=$4 inputs=$5
  # shellcheck disable=SC2086
  plan_from "$name" $args
  local kb
  # shellcheck disable=SC2086
  kb=$(peak_kb $args)
  local warmup=1
  [[ -z $floor_flag ]] && warmup=0  # with fsync every run is slow; the plan run warmed the cache
  local prepare="./reset base"
  [[ -z $floor_flag ]] && prepare="./reset-synced base"
  hyperfine -N --style basic --runs "$count" --warmup "$warmup" --prepare "$prepare" \
    --export-csv "$name.csv" \
    "$velmora $args" \
    "$floor post $floor_flag base $name.plan $inputs" >"$name.log" 2>&1 || {
    cat "$name.log" >&2
    exit 1
  }
  local v f
  v=$(median_of "$name.csv" 1)
  f=$(median_of "$name.csv" 2)
  eval "median_$name=$v floor_$name=$f messages_$name=$messages kb_$name=$kb"
  printf '  %-10s %7d messages  velmora %8s ms  floor %8s ms  x%s  %6d KiB\n' \
    "$name" "$messages" "$(ms "$v")" "$(ms "$f")" "$(ratio "$v" "$f")" "$kb"
}

texts=$(ls texts/T*.TXT | tr '\n' ' ')
callers20="answers20/CALLER1 answers20/CALLER2 answers20/CALLER3 answers20/CALLER4"
callers40="answers40/CALLER1 answers40/CALLER2 answers40/CALLER3 answers40/CALLER4"

echo "== timing (medians of $runs runs) =="
measure a_fast $((runs * 2)) -z "-z base @texts/LIST" "$texts"
measure a_lock "$runs" "" "base @texts/LIST" "$texts"
# One message with lock and commit: the commit record's flush is one more
# than the floor's two.
measure e_lock "$runs" "" "base small.txt" "small.txt"
measure b20 "$runs" -z "-z base big20.txt" "big20.txt"
measure b40 "$runs" -z "-z base big40.txt" "big40.txt"
measure c100 "$runs" -z "-z -j base cap100k.cap" "cap100k.cap"
measure c200 "$runs" -z "-z -j base cap200k.cap" "cap200k.cap"
if ((quick == 0)); then
  # The floor's fsync per message: about 20 s a run; three runs suffice.
  measure c100_lock 3 "" "-j base cap100k.cap" "cap100k.cap"
fi
measure d20 "$runs" -z "-z -qanswers20/ANSWER1.TXT base $callers20" \
  "answers20/ANSWER1.TXT $callers20"
measure d40 "$runs" -z "-z -qanswers40/ANSWER1.TXT base $callers40" \
  "answers40/ANSWER1.TXT $callers40"

# Contention: a locked import of 20,000 captured messages alone and beside
# a poller that takes the lock for 1 ms every 10 ms; the median ratio of
# three pairs.
contention_ratios=()
for _ in 1 2 3; do
  ./reset base
  out=$("$contention" base "$velmora" -j base cap20k.cap)
  echo "$out" | sed 's/^/  contention: /'
  contention_ratios+=("$(echo "$out" | awk '/times$/ { print $(NF - 1) }')")
done
contention_ratio=$(printf '%s\n' "${contention_ratios[@]}" | sort -g | sed -n 2p)

# Lock hold: the longest stretch a program asking for the lock about every
# millisecond is refused beside a locked import of 20,000 captured messages
# (one commit's writes and flushes); the greatest of three runs.
lockhold_ms=()
for _ in 1 2 3; do
  ./reset base
  out=$("$lockhold" base "$velmora" -j base cap20k.cap)
  echo "$out" | sed 's/^/  lock hold: /'
  lockhold_ms+=("$(echo "$out" | awk '{ print $3 }')")
done
lockhold_max=$(printf '%s\n' "${lockhold_ms[@]}" | sort -g | tail -1)

# (e) start-up: one small message, many runs.
./reset base
hyperfine -N --style basic --runs 200 --warmup 10 --prepare "./reset base" --export-csv e.csv \
  "$velmora -z base small.txt" >e.log 2>&1 || {
  cat e.log >&2
  exit 1
}
median_e=$(median_of e.csv 1)
kb_e=$(peak_kb -z base small.txt)
printf '  %-10s %7d message   velmora %8s ms  %6d KiB\n' e 1 "$(ms "$median_e" 2)" "$kb_e"

# (f) the journal: one small message with a journal of a year of daily runs
# (1,000,000 lines of about 650 bytes) against one with an empty journal.
# The first run with the long journal makes its key table (timed once).
"$workload" journal journal1m 1000000
: >journal0
./reset base
table_start=$(date +%s.%N)
VELMORA_JOURNAL=journal1m "$velmora" -z base small.txt >/dev/null
table_s=$(awk -v a="$table_start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
hyperfine -N --style basic --runs 50 --warmup 3 --prepare "./reset base" --export-csv f.csv \
  "env VELMORA_JOURNAL=$scratch/journal1m $velmora -z base small.txt" \
  "env VELMORA_JOURNAL=$scratch/journal0 $velmora -z base small.txt" >f.log 2>&1 || {
  cat f.log >&2
  exit 1
}
median_f=$(median_of f.csv 1)
median_f0=$(median_of f.csv 2)
added_f=$(awk -v a="$median_f" -v b="$median_f0" 'BEGIN { print a - b }')
printf '  %-10s journal of 1,000,000 lines %8s ms, empty %8s ms, key table made in %s s\n' f \
  "$(ms "$median_f" 2)" "$(ms "$median_f0" 2)" "$(awk -v s="$table_s" 'BEGIN { printf "%.2f", s }')"

# (g) a journal whose only line is 300 MB long (damage): read as a stream,
# never held; the run's peak memory.
head -c 300000000 /dev/zero | tr '\0' 'x' >journal300
echo >>journal300
./reset base
/usr/bin/time -v -o mem.txt env VELMORA_JOURNAL=journal300 "$velmora" -z base small.txt >/dev/null 2>&1
kb_g=$(awk -F': ' '/Maximum resident set size/ { print $2 }' mem.txt)
rm -f journal300 journal300.keys
printf '  %-10s journal with a 300 MB line: %6d KiB\n' g "$kb_g"

# The goals of start-up, size and memory: each ratio from runs of the two
# commands in alternation (velmora-bench-pairs), the median of the pairs'
# ratios, and their least and greatest as the machine's noise.
# pair_ratio NAME RUNS A... -- B...: sets goal_NAME to "median least greatest".
pair_ratio() {
  local name=$1 count=$2
  shift 2
  "$pairs" "$count" ./reset-base -- "$@" >"$name.pairs" || {
    echo "velmora-bench-pairs $name failed" >&2
    exit 1
  }
  local summary
  summary=$(awk '{ print $1 / $2 }' "$name.pairs" | sort -g |
    awk '{ r[NR] = $1 } END { m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2;
                              printf "%.2f %.2f %.2f", m, r[1], r[NR] }')
  eval "goal_$name=\"$summary\""
  echo "  $name: $summary (median, least, greatest of $count pairs)"
}

echo "== goals (pairs in alternation) =="
plan_from small -z base small.txt
pair_ratio small 41 "$velmora" -z base small.txt -- "$floor" post -z base small.plan small.txt
pair_ratio version 41 "$velmora" --version -- "$empty"
# What of (s2) the shared C++ runtime takes before velmora does anything: an
# empty program with velmora's libraries against the empty C program, and
# velmora --version against it.
pair_ratio runtime 41 "$empty_cxx" -- "$empty"
pair_ratio version_cxx 41 "$velmora" --version -- "$empty_cxx"
# shellcheck disable=SC2086
pair_ratio fast249 21 "$velmora" -z base @texts/LIST -- "$floor" post -z base a_fast.plan $texts
# shellcheck disable=SC2086
pair_ratio lock249 11 "$velmora" base @texts/LIST -- "$floor" post base a_lock.plan $texts
# Peak memory of the goals, medians of nine runs; the floor's are the C and
# C++ runtimes' share, which velmora's carry too.
kb_small=$(median_kb "$velmora" -z base small.txt)
kb_floor_small=$(median_kb "$floor" post -z base small.plan small.txt)
kb_fast249=$(median_kb "$velmora" -z base @texts/LIST)
# shellcheck disable=SC2086
kb_floor_fast249=$(median_kb "$floor" post -z base a_fast.plan $texts)
# Instructions (callgrind), steadier than times on a loaded machine: the
# goals' runs and their yardsticks, when valgrind is installed.
instructions() {
  ./reset base
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ { print $4 }'
}
have_valgrind=0
if command -v valgrind >/dev/null; then
  have_valgrind=1
  ir_small=$(instructions "$velmora" -z base small.txt)
  ir_floor_small=$(instructions "$floor" post -z base small.plan small.txt)
  ir_fast249=$(instructions "$velmora" -z base @texts/LIST)
  # shellcheck disable=SC2086
  ir_floor_fast249=$(instructions "$floor" post -z base a_fast.plan $texts)
  ir_version=$(instructions "$velmora" --version)
  ir_empty_cxx=$(instructions "$empty_cxx")
  ir_empty=$(instructions "$empty")
fi
strip -o stripped "$velmora"
stripped_bytes=$(stat -c %s stripped)

{
  echo "| Case | Messages | velmora (median) | floor (median) | velmora / floor | Target | Peak RSS |"
  echo "|---|---:|---:|---:|---:|---|---:|"
  row() {  # row LABEL NAME TARGET_RATIO
    local v f
    v=$(eval echo "\$median_$2")
    f=$(eval echo "\$floor_$2")
    local target="" result
    result=$(ratio "$v" "$f")
    [[ -n $3 ]] && target="≤ $3 ($(mark "$result" "$3"))"
    echo "| $1 | $(eval echo "\$messages_$2") | $(ms "$v") ms | $(ms "$f") ms | $result | $target | $(eval echo "\$kb_$2") KiB |"
  }
  row "(a) 249 text files, -z" a_fast 1.2
  row "(a) 249 text files, lock + commit" a_lock 0.5
  row "(e) one small message, lock + commit" e_lock 2
  row "(b) 20 MB text file, -z" b20 ""
  row "(b) 40 MB text file, -z" b40 ""
  row "(c) capture of 100,000, -z" c100 1.2
  row "(c) capture of 200,000, -z" c200 1.2
  ((quick == 0)) && row "(c) capture of 100,000, lock + commit" c100_lock ""
  row "(d) 2,000 answers, 20 MB of logs, -z" d20 2.5
  row "(d) 4,000 answers, 40 MB of logs, -z" d40 2.5
  echo "| (e) one small message, -z | 1 | $(ms "$median_e") ms | | | < 5 ms ($(mark "$median_e" 0.005)), < 4 MiB ($(mark "$kb_e" 4096)) | $kb_e KiB |"
  echo
  echo "| Journal (one small message, -z) | 1,000,000 lines | empty | Added | Target |"
  echo "|---|---:|---:|---:|---|"
  echo "| (f) the run with its key table | $(ms "$median_f" 2) ms | $(ms "$median_f0" 2) ms | $(ms "$added_f" 2) ms | ≤ 50 ms ($(mark "$added_f" 0.05)) |"
  echo
  echo "| Journal with one 300 MB line (damage) | Peak RSS | Target |"
  echo "|---|---:|---|"
  echo "| (g) one small message, -z | $kb_g KiB | < 16 MiB ($(mark "$kb_g" 16384)) |"
  if ((quick == 0)); then
    r=$(ratio "$median_c100_lock" "$median_c100")
    echo
    echo "| Lock + commit against velmora's own -z | Time ratio | Target |"
    echo "|---|---:|---|"
    echo "| (c) capture of 100,000 | $r | ≤ 3 ($(mark "$r" 3)) |"
  fi
  echo
  echo "| Contention (20,000 captured messages, lock + commit) | Beside the poller / alone (median of 3) | Target |"
  echo "|---|---:|---|"
  echo "| a poller holding the lock 1 ms every 10 ms | $contention_ratio | ≤ 2 ($(mark "$contention_ratio" 2)) |"
  echo
  echo "| Lock hold (20,000 captured messages, lock + commit) | Longest refusal of a poller, ms (greatest of 3) | Target |"
  echo "|---|---:|---|"
  echo "| a program asking for the lock about every millisecond | $lockhold_max | < 100 ($(mark "$lockhold_max" 100)) |"
  echo
  echo "| Doubling the input | Time ratio | Target |"
  echo "|---|---:|---|"
  for pair in "b:b40:b20" "c:c200:c100" "d:d40:d20"; do
    IFS=: read -r label big small <<<"$pair"
    r=$(ratio "$(eval echo "\$median_$big")" "$(eval echo "\$median_$small")")
    echo "| ($label) $small → $big | $r | ≤ 2.2 ($(mark "$r" 2.2)) |"
  done
  echo
  echo "| Goal | Measured | Noise (least – greatest pair) | Target |"
  echo "|---|---:|---:|---|"
  goal_row() {  # goal_row LABEL NAME TARGET
    local median least greatest
    read -r median least greatest <<<"$(eval echo "\$goal_$2")"
    echo "| $1 | $median | $least – $greatest | ≤ $3 ($(mark "$median" "$3")) |"
  }
  goal_row "(s1) one small file, -z / the floor (41 pairs)" small 1.5
  goal_row "(s2) --version / an empty C program (41 pairs)" version 1.5
  info_row() {  # info_row LABEL NAME: a measure that explains a goal, no goal of its own
    local median least greatest
    read -r median least greatest <<<"$(eval echo "\$goal_$2")"
    echo "| $1 | $median | $least – $greatest | |"
  }
  info_row "(s2r) an empty C++ program with velmora's libraries / the empty C program" runtime
  info_row "(s2v) --version / that empty C++ program" version_cxx
  goal_row "(s3) 249 text files, -z / the floor (21 pairs)" fast249 1.15
  goal_row "(s4) 249 text files, lock + commit / the floor (11 pairs)" lock249 0.1
  echo "| (s5) peak memory, one small file (median of 9) | $kb_small KiB | | < 3072 KiB ($(mark "$kb_small" 3071)) |"
  echo "| (s5f) peak memory of the floor, one small file (median of 9) | $kb_floor_small KiB | | |"
  echo "| (s6) peak memory, 249 text files (median of 9) | $kb_fast249 KiB | | < 3584 KiB ($(mark "$kb_fast249" 3583)) |"
  echo "| (s6f) peak memory of the floor, 249 text files (median of 9) | $kb_floor_fast249 KiB | | |"
  echo "| (s7) stripped binary | $stripped_bytes bytes | | < 1,000,000 ($(mark "$stripped_bytes" 999999)) |"
  worst=$(for pair in b40:b20 c200:c100 d40:d20; do
    IFS=: read -r big small <<<"$pair"
    ratio "$(eval echo "\$median_$big")" "$(eval echo "\$median_$small")"
    echo
  done | sort -g | tail -1)
  echo "| (s8) doubling the input, the largest time ratio of (b), (c), (d) | $worst | | ≤ 2.2 ($(mark "$worst" 2.2)) |"
  if ((have_valgrind)); then
    echo
    echo "| Instructions (callgrind) | velmora | Yardstick | Ratio |"
    echo "|---|---:|---:|---:|"
    echo "| one small file, -z (the floor) | $ir_small | $ir_floor_small | $(ratio "$ir_small" "$ir_floor_small") |"
    echo "| 249 text files, -z (the floor) | $ir_fast249 | $ir_floor_fast249 | $(ratio "$ir_fast249" "$ir_floor_fast249") |"
    echo "| --version (the empty C++ program) | $ir_version | $ir_empty_cxx | $(ratio "$ir_version" "$ir_empty_cxx") |"
    echo "| --version (the empty C program) | $ir_version | $ir_empty | $(ratio "$ir_version" "$ir_empty") |"
  fi
} | tee "$results"
echo
echo "Table written to $results"
