#!/bin/bash
# Under a private headless KWin (tests/kde/with-kwin): what one --frontmost costs, trusted and
# untrusted, and one trusted --paste; then typing into the Qt 5 editor through KWin's fake input,
# against the X11 path (XTEST through the Xwayland of the same KWin, KORVANE_SESSION=x11) into the
# same editor as an X client: a short phrase and 1,000 characters of the layout (German), with the
# exact count of runs whose text arrived whole, the editor's processor time for the text and the
# load average during the runs (lowest-highest).
#
# Usage: bench/kde.sh [build directory] [runs]   (default build/release, 5 runs)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-5}
build=$(cd "$build" && pwd)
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

if [ "${KORVANE_BENCH_INSIDE:-}" != kwin ]; then
    # The launcher starts the command with an environment of its own: it is told its part.
    KORVANE_KDE_LAYOUTS=de exec "$here/tests/kde/with-kwin" env KORVANE_BENCH_INSIDE=kwin KORVANE_BENCH_SHOW="${KORVANE_BENCH_SHOW:-}" "$0" "$build" "$runs"
fi

workdir=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$workdir"' EXIT
printf '%s' "$phrase" >"$workdir/phrase"
printf '%s' "$thousand" >"$workdir/thousand"

"$KORVANE_KDE_TRUST" "$helper"
cp "$helper" "$workdir/untrusted-helper"
if command -v hyperfine >/dev/null; then
    # A trusted run costs KWin a look at the executable when it connects: --paste is the
    # command a dictation application runs most (no window has the focus yet: it pastes nowhere).
    hyperfine -N -i --warmup 3 --runs 30 "$helper --frontmost" "$workdir/untrusted-helper --frontmost" \
        "$helper --paste" 2>&1 |
        grep -E 'Benchmark|Time'
fi

start_client() { # wayland | xcb
    exec 3<&-
    [ -n "${client_pid:-}" ] && kill "$client_pid" 2>/dev/null
    rm -f "$workdir/client"
    mkfifo "$workdir/client"
    QT_QPA_PLATFORM=$1 /usr/bin/python3 "$here/tests/x11/qt_client.py" >"$workdir/client" 2>/dev/null &
    client_pid=$!
    pids+=($!)
    exec 3<"$workdir/client"
    read -r _ <&3
}

received() {
    $session "$helper" --send-chord f12 >/dev/null
    local line
    while read -r -t 30 line <&3; do
        case $line in TEXT*) python3 -c 'import sys; sys.stdout.write(bytes.fromhex(sys.argv[1]).decode() if sys.argv[1] != "-" else "")' "${line#TEXT }"; return ;; esac
    done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The editor's processor time (user and system), in clock ticks: what handling the text cost it,
# up to its report. Paced typing waits for that work; XTEST's runs end before it.
ticks_per_second=$(getconf CLK_TCK)
client_cpu() { awk '{ print $14 + $15 }' "/proc/$client_pid/stat"; }

# Runs alternate between the ways (the client started again for each), so that both see the
# same load; the load average is printed beside each figure.
declare -A times exact loads cpu
for _ in $(seq "$runs"); do
    for way in fake-input xtest; do
        session=""
        if [ $way = fake-input ]; then
            start_client wayland
        else
            start_client xcb
            session="env KORVANE_SESSION=x11"
        fi
        for name in phrase thousand; do
            client_ticks=$(client_cpu)
            start=$(date +%s%N)
            $session "$helper" --type <"$workdir/$name" >/dev/null 2>"$workdir/err"
            end=$(date +%s%N)
            times[$way.$name]+="$(( (end - start) / 1000000 )) "
            loads[$way.$name]+="$(cut -d' ' -f1 /proc/loadavg) "
            got=$(received)
            cpu[$way.$name]+="$(( ($(client_cpu) - client_ticks) * 1000 / ticks_per_second )) "
            if [ "$got" = "$(cat "$workdir/$name")" ]; then
                exact[$way.$name]=$(( ${exact[$way.$name]:-0} + 1 ))
            elif [ -n "${KORVANE_BENCH_SHOW:-}" ]; then
                python3 -c 'import sys
a, b = sys.argv[1], sys.argv[2]
i = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
print("differs at %d of %d/%d: sent %r got %r" % (i, len(a), len(b), a[i:i+30], b[i:i+30]))' "$(cat "$workdir/$name")" "$got" >&2
            fi
        done
    done
done
for name in phrase thousand; do
    characters=$(python3 -c 'import sys; print(len(open(sys.argv[1], encoding="utf-8").read()))' "$workdir/$name")
    for way in fake-input xtest; do
        echo "$way: $name ($characters characters): median $(tr ' ' '\n' <<<"${times[$way.$name]}" | grep . | median) ms," \
            "exact ${exact[$way.$name]:-0} of $runs, the editor's processor time $(tr ' ' '\n' <<<"${cpu[$way.$name]}" | grep . | median) ms," \
            "load $(tr ' ' '\n' <<<"${loads[$way.$name]}" | grep . | sort -n | sed -n '1p;$p' | paste -sd-)"
    done
done
