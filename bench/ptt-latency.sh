#!/bin/bash
# Push-to-talk latency on sway (its bindings, headless) and on the kernel's keyboards (in the
# virtual machine of tests/kernel/with-vm): press to PRESSED, release to RELEASED.
# Usage: bench/ptt-latency.sh [build directory] [times]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
times=${2:-200}
# In the build directory: the virtual machine has a /tmp of its own.
bin=$build/bench
mkdir -p "$bin"
c++ -std=c++20 -O2 -Wall -Wextra "$here/bench/ptt_latency.cpp" -o "$bin/ptt_latency"
"$here/tests/wayland/with-compositor" sway "$bin/ptt_latency" sway "$build/korvane-dictation-helper" "$build/korvane_key_presser" "$times"
"$here/tests/kernel/with-vm" "$bin/ptt_latency" kernel "$build/korvane-dictation-helper" "$times"
