#!/usr/bin/env bash
# A first look at VELMORA: builds the programs (installing what is missing),
# makes a fresh PCBoard message base in demo/, posts the sample files of
# examples/ into it and lists what was posted.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
echo "== build =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target velmora velmora-base

# demo/ is git-ignored scratch space; every run starts from an empty base.
rm -rf demo
mkdir -p demo
build/velmora-base create demo/MSGS

run() {
  echo "== velmora $* =="
  # The status screen draws on a terminal; its header stays on screen.
  local code=0
  build/velmora "$@" || code=$?
  if ((code != 0)); then
    echo "velmora ended with exit code $code" >&2
    exit "$code"
  fi
}

# A news text: its header lines set the subject, sender and receiver, and
# name a carbon copy, so it is posted twice; -i adds the ID tagline.
TAGLINE="The demo board, open all night" run demo/MSGS examples/NEWS.TXT -i
# A long text: posted in numbered parts joined by "(continued)".
run demo/MSGS examples/HANDBOOK.TXT
# A capture of three messages saved from a board (-j): each is posted under
# its own date, receiver, sender and subject.
run demo/MSGS examples/CAPTURE.CAP -j

echo
echo "== build/velmora-base list demo/MSGS =="
build/velmora-base list demo/MSGS
echo
echo "== build/velmora-base show demo/MSGS 1 =="
build/velmora-base show demo/MSGS 1
echo
build/velmora-base check demo/MSGS
