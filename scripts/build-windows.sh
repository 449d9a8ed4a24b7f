#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64 into build-windows/
# (velmora.exe and velmora-base.exe, statically linked: no DLLs) and packs
# them with the README and the sample files, in one folder VELMORA, into
# build-windows/velmora-VERSION-windows-x64.zip. With --tests the build also
# makes the Windows test programs, which ctest runs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON
jobs=$(nproc)
((jobs > 8)) && jobs=8
cmake -S . -B build-windows -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS="$tests" -DVELMORA_WERROR=ON >/dev/null
cmake --build build-windows -j "$jobs"
(cd build-windows && cpack -G ZIP >/dev/null)
ls build-windows/velmora-*-windows-x64.zip
