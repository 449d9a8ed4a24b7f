#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages the build and the tests need,
# and only those that are missing.
set -euo pipefail

# g++-mingw-w64-x86-64-posix and wine64: the Windows build and its tests
# under Wine (scripts/build-windows.sh); lintian: the Debian package held to
# Debian policy (scripts/package.sh).
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libncurses-dev libmd-dev tmux jq strace clang libclang-rt-14-dev
          g++-mingw-w64-x86-64-posix wine64 lintian)
missing=()
# logrotate: the test of the README's stanza for the run log and the journal
# (examples/velmora.logrotate).
packages+=(logrotate)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
