#!/usr/bin/env bash
# The one test command: installs what is missing, checks the layering of
# the includes, builds, runs every test,
# builds the Debian package, holds it to Debian policy with lintian and
# posts through its unpacked programs,
# cross-builds the Windows programs and runs their tests under Wine, runs the
# fuzz targets for 20 s each, then builds again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test once more. Every build of the program and its tests (RelWithDebInfo, Release,
# Debug) treats a compiler warning as an error (VELMORA_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=$(nproc)

echo "== layering check (src/LAYERS) =="
scripts/check_layers.sh

echo "== build (RelWithDebInfo) =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
echo "== tests =="
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build (Release, tests included: -O3 sees warnings the other builds do not) =="
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON >/dev/null
cmake --build build-release -j "$jobs"

echo "== Debian package: build, lintian, unpack, post through the unpacked programs =="
scripts/package.sh

echo "== Windows: cross-build, zip, tests under Wine (scripts/build-windows.sh) =="
scripts/build-windows.sh --tests
ctest --test-dir build-windows --output-on-failure -j "$jobs"
echo "== Windows and Linux builds end to end under Wine =="
VELMORA_WINDOWS_BUILD="$PWD/build-windows" ctest --test-dir build --output-on-failure -R '^WineEndToEnd\.'

echo "== fuzz targets, 20 s each (scripts/fuzz.sh) =="
if command -v clang++ >/dev/null &&
    compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null; then
  scripts/fuzz.sh 20
else
  echo "skipped: clang++ with libFuzzer is not installed (Debian: clang libclang-rt-14-dev)"
fi

echo "== build (address and undefined-behaviour sanitizers) =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests under the sanitizers =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
