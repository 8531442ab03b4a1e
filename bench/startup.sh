#!/usr/bin/env bash
# Start-up cost: the parent starts a new helper for every paste, so compare a light command
# with /bin/true in one run. Usage: bench/startup.sh [path to the helper]
set -euo pipefail
helper=${1:-build/release/korvane-dictation-helper}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
hyperfine -N --warmup 50 --runs 2000 --export-json "$out" \
  "/bin/true" "$helper --watch-release Space" >/dev/null
python3 - "$out" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base, helper = results[0]["median"], results[1]["median"]
print(f"/bin/true: {base*1e6:.0f} us (median)")
print(f"--watch-release Space: {helper*1e6:.0f} us (median)")
print(f"ratio: {helper/base:.2f}x")
PY
