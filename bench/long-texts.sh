#!/bin/bash
# Long texts into GTK 3, GTK 4 and Qt 5 under headless KWin, mutter and sway: whether every
# client stays alive and gets the text exactly, and what each run took. A compositor drops a
# client whose connection overflows ("error in client communication") and the application dies,
# so each text is typed on one line, which the clients lay out again at every key.
#
# Usage: bench/long-texts.sh [build directory] [compositors] [runs] [lengths]
#   (default build/release, "kwin mutter sway", 5 runs, "2500 10000": each length typed
#    runs times, 10,000 and more once)
# KORVANE_BENCH_CLIENTS narrows the clients ("gtk3 gtk4 qt5"); KORVANE_BENCH_LOAD=2 types
# beside two busy loops.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
compositors=${2:-kwin mutter sway}
runs=${3:-5}
lengths=${4:-2500 10000}

helper=$build/korvane-dictation-helper
# shellcheck source=bench/compositors.sh
. "$here/bench/compositors.sh"

if [ -z "${KORVANE_BENCH_INSIDE:-}" ]; then
    for compositor in $compositors; do
        echo "== $compositor"
        under_compositor "$compositor" env KORVANE_BENCH_INSIDE="$compositor" \
            KORVANE_BENCH_CLIENTS="${KORVANE_BENCH_CLIENTS:-gtk3 gtk4 qt5}" KORVANE_BENCH_LOAD="${KORVANE_BENCH_LOAD:-0}" \
            "$0" "$build" "$compositor" "$runs" "$lengths"
    done
    exit 0
fi

begin_session
start_busy_loops "${KORVANE_BENCH_LOAD:-0}"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Words of the us layout on one line, or with a line break after every 2,000 characters or so
# when the second argument is "lines".
text_of() { # length [lines]
    python3 -c 'import itertools, sys
words = "The quick brown fox jumps over the lazy dog, 0123456789; Pack my box with five dozen liquor jugs!".split(" ")
out = ""
line = 0
for word in itertools.cycle(words):
    if len(out) >= int(sys.argv[1]):
        break
    if sys.argv[2] == "lines" and line >= 2000:
        out = out[:-1] + "\n"
        line = 0
    out += word + " "
    line += len(word) + 1
sys.stdout.write(out[:int(sys.argv[1])])' "$1" "${2:-}"
}

for client in $KORVANE_BENCH_CLIENTS; do
    start_client "$client"
    for length in $lengths; do
        # GTK 3 cannot draw a line of 10,000 characters at all ("Unable to create Cairo image
        # surface"), whoever types it: that text has line breaks.
        shape=""
        [ "$client" = gtk3 ] && [ "$length" -ge 10000 ] && shape=lines
        text_of "$length" $shape >"$workdir/text"
        count=$runs
        [ "$length" -ge 10000 ] && count=1
        exact=0 alive=1 times=()
        for _ in $(seq "$count"); do
            start=$(date +%s%N)
            "$helper" --type <"$workdir/text" >/dev/null 2>"$workdir/err"
            status=$?
            end=$(date +%s%N)
            times+=($(( (end - start) / 1000000 )))
            got=$(received)
            if [ "$got" = DEAD ]; then
                alive=0
                echo "  $client died (status $status): $(tail -c 300 "$workdir/client.err" | tr '\n' ' ')"
                start_client "$client"
            elif [ "$got" = "$(cat "$workdir/text")" ] && [ $status -eq 0 ]; then
                exact=$((exact + 1))
            else
                echo "  $client: status $status, $(head -c 200 "$workdir/err"), got ${#got} of $length characters"
            fi
        done
        printf '%-8s %-5s %5d characters%s: median %6d ms, exact %d of %d, %s, load %s\n' "$KORVANE_BENCH_INSIDE" \
            "$client" "$length" "${shape:+ in lines}" "$(printf '%s\n' "${times[@]}" | median)" "$exact" "$count" \
            "$([ $alive = 1 ] && echo alive || echo DIED)" "$(cut -d' ' -f1-3 /proc/loadavg)"
    done
    echo "  client stderr: $(wc -c <"$workdir/client.err") bytes: $(head -c 300 "$workdir/client.err" | tr "\n" " ")"
done
