#!/bin/bash
# Typing speed and exactness under headless mutter (GNOME): the helper through mutter's
# remote-desktop session into a GTK 3 text view, as a Wayland client and as an X client of
# Xwayland, against the helper's X11 path (XTEST through Xwayland, KORVANE_SESSION=x11) into the
# same X client. Runs alternate between the ways; each figure is the median of the runs, beside
# how many runs arrived exact and the load averages (1, 5 and 15 minutes) when they ended.
#
# Usage: bench/gnome-typing.sh [build directory] [runs]   (default build/release, 7 runs)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-7}
if [ "${KORVANE_BENCH_INSIDE:-}" != 1 ]; then
    exec "$here/tests/gnome/with-mutter" env KORVANE_BENCH_INSIDE=1 KORVANE_BENCH_SHOW="${KORVANE_BENCH_SHOW:-}" \
        "$0" "$build" "$runs"
fi
helper=$build/korvane-dictation-helper
workdir=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$workdir"' EXIT

# The user's keyboard on the seat, as on a desktop.
mkfifo "$workdir/seat"
python3 "$here/tests/gnome/seat_keyboard.py" <"$workdir/seat" >"$workdir/seat.out" &
pids+=($!)
exec 4>"$workdir/seat"
until grep -q READY "$workdir/seat.out"; do sleep 0.05; done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

type_with() { # way
    case $1 in
        # The text is read from a file written before the clock starts.
        gnome) "$helper" --type <"$workdir/text" >/dev/null ;;
        x11) KORVANE_SESSION=x11 "$helper" --type <"$workdir/text" >/dev/null ;;
    esac
}

start_client() { # wayland | x11
    exec 3<&-
    rm -f "$workdir/client"
    mkfifo "$workdir/client"
    NO_AT_BRIDGE=0 GDK_BACKEND=$1 /usr/bin/python3 "$here/tests/x11/gtk_client.py" >"$workdir/client" 2>/dev/null &
    pids+=($!)
    exec 3<"$workdir/client"
    read -r _ <&3
}

# The text the client received since the last call: F12 asks for it after every key before.
received() {
    "$helper" --send-chord f12 >/dev/null
    local line
    read -r line <&3
    printf '%s' "${line#TEXT }" | xxd -r -p
}

bench() { # client, name, text, ways...
    local client=$1 name=$2 text=$3 way run
    shift 3
    printf '%s' "$text" >"$workdir/text"
    declare -A times exact
    for run in $(seq "$runs"); do
        for way in "$@"; do
            local start end got
            start=$(date +%s%N)
            type_with "$way"
            end=$(date +%s%N)
            got=$(received)
            times[$way]+="$(( (end - start) / 1000 )) "
            if [ "$got" = "$text" ]; then
                exact[$way]=$(( ${exact[$way]:-0} + 1 ))
            elif [ -n "${KORVANE_BENCH_SHOW:-}" ]; then
                printf '%s got: %q\n' "$way" "$got" >&2
            fi
        done
    done
    for way in "$@"; do
        printf 'GTK (%-7s) %-28s %-6s median %8s us   exact %s/%s   load %s\n' "$client" "$name" "$way" \
            "$(tr ' ' '\n' <<<"${times[$way]}" | grep . | median)" "${exact[$way]:-0}" "$runs" \
            "$(cut -d' ' -f1-3 /proc/loadavg)"
    done
}

# 1,000 characters that keys of the us layout type: letters, capitals, digits, punctuation.
long_text=""
while [ ${#long_text} -lt 1000 ]; do long_text+="The Quick Brown Fox, 0123456789: jumps over [the] lazy dog?! "; done
long_text=${long_text:0:1000}

start_client wayland
bench wayland "short phrase" "Hello, world." gnome
bench wayland "1000 layout characters" "$long_text" gnome
start_client x11
bench x11 "short phrase" "Hello, world." gnome x11
bench x11 "1000 layout characters" "$long_text" gnome x11
