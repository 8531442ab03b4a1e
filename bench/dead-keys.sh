#!/bin/bash
# Characters typed with dead keys into Qt 5 under headless KWin and mutter, beside two busy
# loops: Qt hands a composed character on ahead of plain keys it still has queued, so each dead
# key must wait until the client has handled the keys before it. Counts the runs whose text
# arrived exact.
#
# Usage: bench/dead-keys.sh [build directory] [compositors] [runs]
#   (default build/release, "kwin mutter", 10 runs of each layout's text)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
compositors=${2:-kwin mutter}
runs=${3:-10}

helper=$build/korvane-dictation-helper
# shellcheck source=bench/compositors.sh
. "$here/bench/compositors.sh"

if [ -z "${KORVANE_BENCH_INSIDE:-}" ]; then
    for compositor in $compositors; do
        for layout in de fr; do
            KORVANE_BENCH_LAYOUT=$layout under_compositor "$compositor" env KORVANE_BENCH_INSIDE="$compositor" \
                KORVANE_BENCH_LAYOUT=$layout "$0" "$build" "$compositor" "$runs"
        done
    done
    exit 0
fi

begin_session
start_client qt5

case $KORVANE_BENCH_LAYOUT in
    de) text="Grüße, Crème brûlée – 5 €. Déjà vu, crème brûlée, maître, août." ;;
    fr) text="Être, fenêtre, maïs, Noël, où, île. Déjà vu, crème brûlée, août." ;;
esac
printf '%s' "$text" >"$workdir/text"

start_busy_loops 2

exact=0
for _ in $(seq "$runs"); do
    "$helper" --type <"$workdir/text" >/dev/null 2>"$workdir/err"
    got=$(received)
    if [ "$got" = "$text" ]; then
        exact=$((exact + 1))
    else
        echo "  got: $got $(cat "$workdir/err")"
    fi
done
echo "$KORVANE_BENCH_INSIDE $KORVANE_BENCH_LAYOUT Qt 5 beside two busy loops: exact $exact of $runs"
