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

if [ -z "${KORVANE_BENCH_INSIDE:-}" ]; then
    for compositor in $compositors; do
        for layout in de fr; do
            pass=(env KORVANE_BENCH_INSIDE="$compositor" KORVANE_BENCH_LAYOUT=$layout "$0" "$build" "$compositor" "$runs")
            case $compositor in
                kwin) KORVANE_KDE_LAYOUTS=$layout "$here/tests/kde/with-kwin" "${pass[@]}" ;;
                mutter) KORVANE_GNOME_LAYOUTS=$layout "$here/tests/gnome/with-mutter" "${pass[@]}" ;;
            esac
        done
    done
    exit 0
fi

helper=$build/korvane-dictation-helper
workdir=$(mktemp -d)
pids=()
loops=()
trap 'kill "${pids[@]}" "${loops[@]}" 2>/dev/null; rm -rf "$workdir"' EXIT

case $KORVANE_BENCH_INSIDE in
    kwin) "$KORVANE_KDE_TRUST" "$helper" ;;
    mutter)
        mkfifo "$workdir/seat"
        python3 "$here/tests/gnome/seat_keyboard.py" <"$workdir/seat" >"$workdir/seat.out" &
        pids+=($!)
        exec 4>"$workdir/seat"
        until grep -q READY "$workdir/seat.out"; do sleep 0.05; done ;;
esac

mkfifo "$workdir/client"
QT_QPA_PLATFORM=wayland /usr/bin/python3 "$here/tests/x11/qt_client.py" >"$workdir/client" 2>/dev/null &
pids+=($!)
exec 3<"$workdir/client"
read -r -t 60 _ <&3

received() {
    "$helper" --send-chord f12 >/dev/null
    local line
    read -r -t 60 line <&3 || { echo TIMEOUT; return; }
    printf '%s' "${line#TEXT }" | xxd -r -p
}

case $KORVANE_BENCH_LAYOUT in
    de) text="Grüße, Crème brûlée – 5 €. Déjà vu, crème brûlée, maître, août." ;;
    fr) text="Être, fenêtre, maïs, Noël, où, île. Déjà vu, crème brûlée, août." ;;
esac
printf '%s' "$text" >"$workdir/text"

for _ in 1 2; do
    timeout 900 sh -c 'while :; do :; done' &
    loops+=($!)
done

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
