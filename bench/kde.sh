#!/bin/bash
# Under a private headless KWin (tests/kde/with-kwin): what one --frontmost costs, trusted and
# untrusted, and typing into the Qt 5 editor through KWin's fake input, against the X11 path
# (XTEST under Xvfb, tests/x11/with-x-server) into the same editor: a short phrase and 1,000
# characters of the layout (German), with the exact count of runs whose text arrived whole.
#
# Usage: bench/kde.sh [build directory] [runs]   (default build/release, 5 runs)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-5}
helper=$build/korvane-dictation-helper

# The texts, written before any clock starts: German letters, the keys of every level, and
# characters that take a dead key.
phrase='Grüße aus Köln, bis später!'
thousand=$(python3 - <<'PYTHON'
import itertools
pieces = "Größe Übermaß äöü ÄÖÜ ß € @ {[]} \\ | ~ 0123456789 Crème brûlée, à la carte. ".split(" ")
out = ""
for piece in itertools.cycle(pieces):
    if len(out) >= 1000:
        break
    out += piece + " "
print(out[:1000], end="")
PYTHON
)

if [ "${KORVANE_BENCH_INSIDE:-}" = "" ]; then
    echo "== KWin (fake input), $runs runs"
    KORVANE_KDE_LAYOUTS=de KORVANE_BENCH_INSIDE=kwin "$here/tests/kde/with-kwin" "$0" "$build" "$runs"
    echo "== X11 (XTEST under Xvfb), $runs runs"
    KORVANE_BENCH_INSIDE=x11 "$here/tests/x11/with-x-server" env XKB_DEFAULT_LAYOUT=de "$0" "$build" "$runs"
    exit 0
fi

workdir=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$workdir"' EXIT
printf '%s' "$phrase" >"$workdir/phrase"
printf '%s' "$thousand" >"$workdir/thousand"

if [ "$KORVANE_BENCH_INSIDE" = kwin ]; then
    "$KORVANE_KDE_TRUST" "$helper"
    cp "$helper" "$workdir/untrusted-helper"
    if command -v hyperfine >/dev/null; then
        hyperfine -N --warmup 3 --runs 30 "$helper --frontmost" "$workdir/untrusted-helper --frontmost" 2>&1 |
            grep -E 'Benchmark|Time'
    fi
    export QT_QPA_PLATFORM=wayland
else
    setxkbmap de
    export QT_QPA_PLATFORM=xcb
fi

mkfifo "$workdir/client"
/usr/bin/python3 "$here/tests/x11/qt_client.py" >"$workdir/client" 2>/dev/null &
pids+=($!)
exec 3<"$workdir/client"
read -r _ <&3

received() {
    "$helper" --send-chord f12 >/dev/null
    local line
    while read -r -t 30 line <&3; do
        case $line in TEXT*) python3 -c 'import sys; sys.stdout.write(bytes.fromhex(sys.argv[1]).decode() if sys.argv[1] != "-" else "")' "${line#TEXT }"; return ;; esac
    done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for name in phrase thousand; do
    exact=0
    times=()
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$helper" --type <"$workdir/$name" >/dev/null 2>"$workdir/err"
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000000 )))
        got=$(received)
        [ "$got" = "$(cat "$workdir/$name")" ] && exact=$((exact + 1))
    done
    characters=$(python3 -c 'import sys; print(len(open(sys.argv[1], encoding="utf-8").read()))' "$workdir/$name")
    echo "$name ($characters characters): median $(printf '%s\n' "${times[@]}" | median) ms, exact $exact of $runs"
done
