#!/usr/bin/env bash
# Runs a Windows program under wine64 in the project's own Wine prefix
# (build-windows/wine, made at the first start), without Wine's debug output.
# The wine server stays up for a minute after the last program, so the
# programs of one test run do not each wait for it to start.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build-windows/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
server="$(command -v wineserver || true)"
[ -n "$server" ] || server=/usr/lib/wine/wineserver
mkdir -p "$WINEPREFIX"
# The first start makes the prefix, which takes several seconds; programs
# started at the same time wait for it instead of making it twice.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  flock "$WINEPREFIX/.made" sh -c '[ -f "$WINEPREFIX/system.reg" ] || "$0" wineboot -i' "$wine" \
    </dev/null >/dev/null 2>&1 || true
fi
"$server" -p60 </dev/null >/dev/null 2>&1 || true
# The first program of a new wine server starts Wine's own services, which
# keep the standard handles they inherit: a test that reads the program's
# output to its end would wait for them. So a program with no output comes
# first and starts them; it costs a tenth of a second once they run.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
