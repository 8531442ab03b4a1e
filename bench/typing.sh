#!/bin/bash
# Typing speed and exactness into a GTK 3 text view: the helper against `xdotool type` with no
# delay and with its default delay (12 ms), on a private X server. Runs alternate between the
# tools; each figure is the median of the runs, with how many runs arrived exact and how many
# MappingNotify events (keyboard mapping changes) each run made.
#
# The helper keeps the characters it bound to spare keycodes for the runs after it, and
# xdotool would type them on those keycodes too. So every tool but "helper" starts from a fresh
# keymap (setxkbmap, before the clock starts): "helper-cold" is a first run, "helper" the run
# right after it, with the characters still bound.
#
# Usage: bench/typing.sh [build directory] [runs]   (default build/release, 7 runs)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-7}
if [ -z "${DISPLAY:-}" ] || [ "${KORVANE_BENCH_INSIDE:-}" != 1 ]; then
    KORVANE_BENCH_INSIDE=1 exec "$here/tests/x11/with-x-server" "$0" "$build" "$runs"
fi
helper=$build/korvane-dictation-helper
workdir=$(mktemp -d)
trap 'kill $client_pid $watch_pid 2>/dev/null; rm -rf "$workdir"' EXIT

"$build/korvane_x11_recorder" --mapping-changes >"$workdir/mapping" &
watch_pid=$!
mkfifo "$workdir/client"
/usr/bin/python3 "$here/tests/x11/gtk_client.py" >"$workdir/client" 2>/dev/null &
client_pid=$!
exec 3<"$workdir/client"
read -r ready <&3
until grep -q READY "$workdir/mapping"; do sleep 0.05; done

# The text the client received since the last call (F12 asks for it after every key before).
received() {
    xdotool key F12
    local line
    read -r line <&3
    printf '%s' "${line#TEXT }" | xxd -r -p
}

type_with() { # tool, text
    case $1 in
        # The text is read from a file written before the clock starts: a pipe from printf
        # would cost the helper a fork of the shell that xdotool does not pay.
        helper-empty) "$helper" --type </dev/null >/dev/null ;;
        helper | helper-cold) "$helper" --type <"$workdir/text" >/dev/null ;;
        xdotool-0) xdotool type --delay 0 -- "$2" ;;
        xdotool-12) xdotool type -- "$2" ;;
    esac
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

bench() { # name, text, tools...
    local name=$1 text=$2
    printf '%s' "$text" >"$workdir/text"
    shift 2
    local tool run
    declare -A times exact changes
    for run in $(seq "$runs"); do
        for tool in "$@"; do
            local before after start end got
            if [ "$tool" != helper ]; then
                setxkbmap -layout us
                sleep 0.3 # the clients read the new keymap
            fi
            before=$(grep -c M "$workdir/mapping")
            start=$(date +%s%N)
            type_with "$tool" "$text"
            end=$(date +%s%N)
            got=$(received)
            after=$(grep -c M "$workdir/mapping")
            times[$tool]+="$(((end - start) / 1000)) "
            changes[$tool]+="$((after - before)) "
            [ "$tool" = helper-empty ] && got=$text
            [ "$got" = "$text" ] && exact[$tool]=$((${exact[$tool]:-0} + 1))
        done
    done
    for tool in "$@"; do
        local ms
        ms=$(printf '%s\n' ${times[$tool]} | median)
        printf '%-22s %-10s %9.1f ms  exact %d/%d  mapping changes per run %s\n' "$name" "$tool" \
            "$(awk -v us="$ms" 'BEGIN { print us / 1000 }')" "${exact[$tool]:-0}" "$runs" "$(printf '%s\n' ${changes[$tool]} | median)"
    done
}

echo "median of $runs alternating runs each, into a GTK 3 text view (layout us)"
echo "(helper-empty: --type with no text, what the start and the STATE line cost)"
bench "short ASCII" "Hello world." helper-empty helper xdotool-0 xdotool-12
bench "short accented" "Café crème." helper-cold helper xdotool-0 xdotool-12
bench "short sentence" "Ça coûte 5 €, merci beaucoup !" helper-cold helper xdotool-0 xdotool-12
ascii=$(for _ in $(seq 20); do printf 'The quick brown fox jumps over the lazy dog, 0123456789! '; done)
mixed=$(for _ in $(seq 20); do printf 'héllo wörld € ж 😀 ça coûte '; done)
# Thirty distinct characters that the layout lacks, on most of the spare keycodes.
scripts=$(for _ in $(seq 6); do printf 'αβγδεζηθικλμνξοπρστυφχψω жзийкл '; done)
runs=3
bench "long ASCII (1140)" "$ascii" helper xdotool-0
bench "long mixed (560)" "$mixed" helper-cold helper xdotool-0
bench "30 missing (192)" "$scripts" helper-cold helper xdotool-0
