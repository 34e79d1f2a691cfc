#!/bin/sh
# Runs a Windows program under Wine in a prefix of the build's own, so that a
# test run needs no existing ~/.wine and leaves nothing outside the build.
#   wine-run.sh <wine> <program> [arguments...]
# The prefix is $ZAVER_WINE_PREFIX, or else wine-prefix in the build folder
# that holds the program (the nearest folder above it with a CMakeCache.txt).
# The first caller creates the prefix; parallel callers wait for it.
set -e
wine=$1
program=$2
shift 1
prefix=${ZAVER_WINE_PREFIX:-}
if [ -z "$prefix" ]; then
    dir=$(cd "$(dirname "$program")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        echo "wine-run.sh: $program is in no build folder; set ZAVER_WINE_PREFIX" >&2
        exit 1
    fi
    prefix=$dir/wine-prefix
fi
WINEPREFIX=$prefix
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
if [ ! -f "$prefix/.ready" ]; then
    mkdir -p "$prefix"
    if ! flock "$prefix.lock" sh -c '
        [ -f "$WINEPREFIX/.ready" ] && exit 0
        wineboot -i && wineserver -w && touch "$WINEPREFIX/.ready"' >"$prefix.log" 2>&1; then
        echo "wine-run.sh: cannot create the Wine prefix $prefix:" >&2
        cat "$prefix.log" >&2
        exit 1
    fi
fi
exec "$wine" "$@"
