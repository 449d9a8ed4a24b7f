#!/usr/bin/env bash
# Builds the Debian package and checks what it holds: configures a Release
# build, builds, runs cpack, holds the .deb to Debian policy with lintian
# (any error or warning fails), unpacks it into a temporary root and runs
# the unpacked programs. When the unpacked velmora-base can create a base, the
# check also posts the sample files of examples/ into a fresh base with the
# unpacked velmora and lists them.
#
#   scripts/package.sh              build in build-package/
#   BUILD_DIR=out scripts/package.sh
#   EXAMPLES_DIR=dir scripts/package.sh   post the files of dir instead
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-package}
examples=$(realpath -m "${EXAMPLES_DIR:-examples}")

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

echo "== configure and build (Release) =="
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

echo "== cpack =="
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
debs=("$build"/velmora_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no .deb in $build"
deb=${debs[0]}
echo "$deb"
dpkg-deb --field "$deb" Package Version Architecture Maintainer Depends

echo "== lintian =="
command -v lintian >/dev/null || fail "lintian is not installed (scripts/deps.sh installs it)"
# Errors and warnings fail; the informational tags are shown.
set +e
report=$(lintian --fail-on error,warning "$deb" 2>&1)
code=$?
set -e
grep -v '^running with root privileges' <<<"$report" | sed 's/^/  /' || true
[ "$code" -eq 0 ] || fail "lintian finds the package short of Debian policy (above)"
echo "  no error, no warning"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

echo "== contents =="
doc=usr/share/doc/velmora
for f in usr/bin/velmora usr/bin/velmora-base \
         usr/share/man/man1/velmora.1.gz usr/share/man/man1/velmora-base.1.gz \
         $doc/README.md $doc/copyright $doc/changelog.Debian.gz $doc/examples/NEWS.TXT \
         $doc/examples/velmora.logrotate; do
  [ -f "$root/$f" ] || fail "$f is missing from the package"
  echo "  /$f"
done
echo "  /$doc/examples/ ($(find "$root/$doc/examples" -type f | wc -l) files)"

if command -v man >/dev/null; then
  for page in velmora velmora-base; do
    warnings=$(MANWIDTH=80 man -l --warnings "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "$page.1 does not render cleanly: $warnings"
  done
  echo "  manual pages render"
fi

# The unpacked programs run without the build tree; TERM=dumb and standard
# output away from the terminal keep the status screen out of the log.
export TERM=dumb
unset VELMORA TAGLINE VELMORA_DRIVES RNETCONF CONFINFO CNAMES
bin=$root/usr/bin

echo "== unpacked programs =="
version=$("$bin/velmora-base" --version) || fail "velmora-base --version failed"
echo "  velmora-base --version: $version"
set +e
usage=$("$bin/velmora" </dev/null 2>&1)
code=$?
set -e
[ "$code" -eq 0 ] || fail "velmora without arguments ended with exit code $code"
grep -q '^Syntax1: VELMORA ' <<<"$usage" || fail "velmora without arguments printed no usage text"
echo "  velmora (no arguments): usage text, exit code 0"

echo "== post through the unpacked programs =="
work=$root/work
mkdir -p "$work"
base=$work/MSGS
if ! "$bin/velmora-base" create "$base" 2>"$work/create.err"; then
  echo "  velmora-base create does not work yet ($(head -1 "$work/create.err")): skipped"
  exit 0
fi
shopt -s nullglob
samples=("$examples"/*)
files=()
# The logrotate stanza beside the samples is no message.
for f in "${samples[@]}"; do [ -f "$f" ] && [[ $f != *.logrotate ]] && files+=("$f"); done
if ((${#files[@]} == 0)); then
  echo "  $examples holds no files yet: skipped"
  exit 0
fi
set +e
"$bin/velmora" -z "$base" "${files[@]}" </dev/null >"$work/post.out" 2>"$work/post.err"
code=$?
set -e
[ "$code" -eq 0 ] || fail "velmora -z ended with exit code $code: $(tr -d '\a' <"$work/post.err")"
"$bin/velmora-base" list "$base" >"$work/list.out" || fail "velmora-base list failed"
# One JSON line per message: the plain list has a heading, and says "no
# messages" when there are none.
"$bin/velmora-base" list --json "$base" >"$work/list.json" || fail "velmora-base list --json failed"
count=$(wc -l <"$work/list.json")
((count > 0)) || fail "the base holds no message after posting ${#files[@]} files"
cat "$work/list.out"
"$bin/velmora-base" check "$base" >/dev/null || fail "velmora-base check finds the posted base inconsistent"
echo "  ${#files[@]} files posted, $count messages listed, base consistent"
