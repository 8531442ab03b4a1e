#!/bin/bash
# Typing throughput and exactness into the recording client, the helper against
# `xdotool type --delay 0`, with the same text, on a private X server.
#
# Usage: bench/typing.sh [build directory]   (default build/release)
# Prints, for each tool and each text: seconds, characters per second, and whether every
# character arrived as sent.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
if [ -z "${DISPLAY:-}" ] || [ "${KORVANE_BENCH_INSIDE:-}" != 1 ]; then
    KORVANE_BENCH_INSIDE=1 exec "$here/tests/x11/with-x-server" "$0" "$build"
fi
helper=$build/korvane-dictation-helper
recorder=$build/korvane_x11_recorder

# What the recorder's presses typed, decoded from its hex column; Return arrives as CR.
received_text() {
    local hex
    hex=$(awk '$1 == "P" && $6 != "-" { printf "%s", $6 }' "$1" | sed 's/../\\x&/g')
    printf "$hex"
}

ascii=$(for _ in $(seq 20); do printf 'The quick brown fox jumps over the lazy dog, 0123456789! '; done)
mixed=$(for _ in $(seq 20); do printf 'héllo wörld € ж 😀 ça coûte '; done)

run() { # tool name, text name, text
    local tool=$1 name=$2 text=$3 log
    log=$(mktemp)
    "$recorder" "bench" >"$log" &
    local recorder_pid=$!
    until grep -q READY "$log"; do sleep 0.05; done
    local start end
    start=$(date +%s%N)
    if [ "$tool" = helper ]; then
        printf '%s' "$text" | "$helper" --type >/dev/null
    else
        xdotool type --delay 0 -- "$text"
    fi
    end=$(date +%s%N)
    sleep 1
    kill "$recorder_pid"; wait "$recorder_pid" 2>/dev/null
    local got chars seconds
    got=$(received_text "$log")
    chars=$(printf '%s' "$text" | wc -m)
    seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
    local exact=no
    [ "$got" = "$text" ] && exact=yes
    local right
    right=$(printf '%s' "$got" | wc -m)
    printf '%-8s %-6s %5d chars  %7s s  %8.0f chars/s  exact=%s (received %d chars)\n' \
        "$tool" "$name" "$chars" "$seconds" "$(awk -v c="$chars" -v s="$seconds" 'BEGIN { print c / s }')" "$exact" "$right"
    rm -f "$log"
}

for text_name in ascii mixed; do
    for tool in helper xdotool; do
        run "$tool" "$text_name" "${!text_name}"
    done
done
