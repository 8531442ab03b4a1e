#!/bin/bash
# Typing speed and exactness under Wine: the helper's --type against a bare SendInput program
# with the same batching (bench/bare_sendinput.cpp: 16 UTF-16 units per call, 2 ms after each),
# into the EDIT client of the Wine tests (Wine's RichEdit slows down as its text grows), on a private X server with a fresh Wine prefix.
# Runs alternate between the two; each figure is the median wall time of the runs (process
# start included, as a parent sees it), with how many runs arrived exact. Last, the bare
# program again while a --watch-release holds its low-level keyboard hook: what the hook costs
# every key of the system.
#
# Usage: bench/windows-typing.sh [build directory] [runs]   (default build/windows-cross, 7 runs)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/windows-cross}" && pwd)
runs=${2:-7}
if [ -z "${DISPLAY:-}" ] || [ "${KORVANE_BENCH_INSIDE:-}" != 1 ]; then
    KORVANE_BENCH_INSIDE=1 exec "$here/tests/x11/with-x-server" "$0" "$build" "$runs"
fi
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$work"' EXIT
wineboot -i >/dev/null 2>&1

wine "$build/korvane_win_client.exe" edit "Z:${work//\//\\}\\text" &
for _ in $(seq 1200); do [ -e "$work/text.ready" ] && break; sleep 0.05; done

phrase="Grüße, this is a short phrase ☺"
long=""
while [ ${#long} -lt 1000 ]; do long+="Ünïcødé ✓ text, dictated; "; done
long=${long:0:1000}
printf '%s' "$phrase" >"$work/phrase"
printf '%s' "$long" >"$work/long"

expected=""
# Runs one program on one text; prints its wall time in ms and whether the text arrived exact.
run() {
    local program=$1 file=$2 start end
    expected+=$(cat "$file")
    start=$(date +%s%N)
    wine "$program" "${@:3}" <"$file" >/dev/null
    end=$(date +%s%N)
    local exact=0
    for _ in $(seq 1200); do
        [ "$(cat "$work/text")" = "$expected" ] && { exact=1; break; }
        sleep 0.05
    done
    echo "$(( (end - start) / 1000000 )) $exact"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

wine "$build/korvane-dictation-helper.exe" --version >/dev/null # wineserver up before the clock
for text in phrase long; do
    : >"$work/helper.times"
    : >"$work/bare.times"
    for _ in $(seq "$runs"); do
        run "$build/korvane-dictation-helper.exe" "$work/$text" --type >>"$work/helper.times"
        run "$build/korvane_bare_sendinput.exe" "$work/$text" >>"$work/bare.times"
    done
    helper_ms=$(cut -d' ' -f1 "$work/helper.times" | median)
    bare_ms=$(cut -d' ' -f1 "$work/bare.times" | median)
    printf '%-6s helper %5d ms (%d/%d exact)   bare SendInput %5d ms (%d/%d exact)   ratio %s\n' "$text" \
        "$helper_ms" "$(awk '{ s += $2 } END { print s }' "$work/helper.times")" "$runs" \
        "$bare_ms" "$(awk '{ s += $2 } END { print s }' "$work/bare.times")" "$runs" \
        "$(awk -v h="$helper_ms" -v b="$bare_ms" 'BEGIN { printf "%.2f", h / b }')"
done

# The hook's cost to the system's keys: the bare program with a watch holding its hook. Shift
# is the key held: Unicode key presses type their own character whatever Shift does.
mkfifo "$work/watch.in"
xdotool keydown shift
wine "$build/korvane-dictation-helper.exe" --watch-release shift+f5 <"$work/watch.in" >"$work/watch.out" &
watch=$!
exec 7>"$work/watch.in"
for _ in $(seq 1200); do grep -q READY "$work/watch.out" && break; sleep 0.05; done
sleep 0.2 # the second poll of the watch, 20 ms after READY, sets the hook
: >"$work/hooked.times"
for _ in $(seq "$runs"); do
    run "$build/korvane_bare_sendinput.exe" "$work/long" >>"$work/hooked.times"
done
xdotool keyup shift
exec 7>&-
wait "$watch"
printf 'long   bare SendInput with a watch hooked %5d ms (%d/%d exact)\n' "$(cut -d' ' -f1 "$work/hooked.times" | median)" \
    "$(awk '{ s += $2 } END { print s }' "$work/hooked.times")" "$runs"
