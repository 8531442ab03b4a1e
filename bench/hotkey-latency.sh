#!/bin/bash
# Hot-key latency: time from a key press sent to the X server to the helper's "PRESSED " line,
# on a private X server. Usage: bench/hotkey-latency.sh [build directory] [presses]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
presses=${2:-200}
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
c++ -std=c++20 -O2 -Wall -Wextra "$here/bench/hotkey_latency.cpp" -o "$bin/hotkey_latency" -lxcb -lxcb-xtest
"$here/tests/x11/with-x-server" "$bin/hotkey_latency" "$build/korvane-dictation-helper" "$presses"
