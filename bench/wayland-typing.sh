#!/bin/bash
# Typing speed and exactness under headless sway: the helper against wtype, into a GTK 3 text
# view (a Wayland client) and into xterm through Xwayland. Runs alternate between the tools;
# each figure is the median of the runs, beside how many runs arrived exact.
#
# Usage: bench/wayland-typing.sh [build directory] [runs]   (default build/release, 7 runs)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-7}
if [ "${KORVANE_BENCH_INSIDE:-}" != 1 ]; then
    # The seat keyboard comes from the test build (it is a test program).
    seat=$here/build/debug/korvane_seat_keyboard
    [ -x "$build/korvane_seat_keyboard" ] && seat=$build/korvane_seat_keyboard
    KORVANE_BENCH_INSIDE=1 exec "$here/tests/wayland/with-compositor" sway \
        env KORVANE_SEAT_KEYBOARD="$seat" KORVANE_BENCH_INSIDE=1 KORVANE_BENCH_SHOW="${KORVANE_BENCH_SHOW:-}" KORVANE_BENCH_CLIENTS="${KORVANE_BENCH_CLIENTS:-}" "$0" "$build" "$runs"
fi
command -v wtype >/dev/null || { echo "needs wtype (apt-get install wtype)"; exit 1; }
helper=$build/korvane-dictation-helper
workdir=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$workdir"' EXIT

# The user's keyboard on the seat, as on a desktop.
mkfifo "$workdir/seat"
"$KORVANE_SEAT_KEYBOARD" <"$workdir/seat" >"$workdir/seat.out" &
pids+=($!)
exec 4>"$workdir/seat"
until grep -q READY "$workdir/seat.out"; do sleep 0.05; done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

type_with() { # tool
    case $1 in
        # The text is read from a file written before the clock starts.
        helper) "$helper" --type <"$workdir/text" >/dev/null ;;
        wtype) wtype - <"$workdir/text" ;;
    esac
}

client_kind=""
start_client() { # gtk | xterm
    client_kind=$1
    if [ "$1" = gtk ]; then
        mkfifo "$workdir/client"
        GDK_BACKEND=wayland /usr/bin/python3 "$here/tests/x11/gtk_client.py" >"$workdir/client" 2>/dev/null &
        pids+=($!)
        exec 3<"$workdir/client"
        read -r _ <&3
    else
        : >"$workdir/xterm.out"
        xterm -u8 -e sh -c "stty raw -echo && printf R > $workdir/xterm.ready && exec cat > $workdir/xterm.out" &
        pids+=($!)
        until [ -s "$workdir/xterm.ready" ] && swaymsg -t get_tree | grep -q '"class": "XTerm"'; do sleep 0.05; done
        echo 0 >"$workdir/consumed"
    fi
}

# The text the client received since the last call: F12 asks for it after every key before.
received() {
    "$helper" --send-chord f12 >/dev/null
    if [ "$client_kind" = gtk ]; then
        local line
        read -r line <&3
        printf '%s' "${line#TEXT }" | xxd -r -p
    else
        # Called in a command substitution: how far the file was read is kept in a file.
        local end=$'\e[24~' all consumed
        consumed=$(cat "$workdir/consumed")
        for _ in $(seq 400); do
            all=$(tail -c +$((consumed + 1)) "$workdir/xterm.out")
            if [[ "$all" == *"$end"* ]]; then
                echo $((consumed + $(printf '%s' "${all%%"$end"*}$end" | wc -c))) >"$workdir/consumed"
                printf '%s' "${all%%"$end"*}"
                return
            fi
            sleep 0.025
        done
    fi
}

bench() { # name, text
    local name=$1 text=$2 tool run
    printf '%s' "$text" >"$workdir/text"
    local expected=${text//$'\n'/$'\r'}
    [ "$client_kind" = gtk ] && expected=$text
    declare -A times exact
    for run in $(seq "$runs"); do
        for tool in helper wtype; do
            local start end got
            start=$(date +%s%N)
            type_with "$tool"
            end=$(date +%s%N)
            got=$(received)
            times[$tool]+="$(( (end - start) / 1000 )) "
            if [ "$got" = "$expected" ]; then
                exact[$tool]=$(( ${exact[$tool]:-0} + 1 ))
            elif [ -n "${KORVANE_BENCH_SHOW:-}" ]; then
                printf '%s got: %q\n' "$tool" "$got" >&2
            fi
        done
    done
    for tool in helper wtype; do
        printf '%-7s %-34s %-7s median %7s us   exact %s/%s\n' "$client_kind" "$name" "$tool" \
            "$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)" "${exact[$tool]:-0}" "$runs"
    done
}

long_text=""
while [ ${#long_text} -lt 1000 ]; do long_text+="The quick brown fox jumps over the lazy dog, café crème — Привет! "; done

for client in ${KORVANE_BENCH_CLIENTS:-gtk xterm}; do
    start_client "$client"
    bench "short phrase" "Hello, world."
    bench "short phrase with accents" "Café crème, naïve façade."
    bench "emoji and CJK" "Done 👍🏽 日本語 ✓"
    bench "long text (1000 characters)" "$long_text"
done
