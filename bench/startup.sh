#!/usr/bin/env bash
# Start-up cost: the parent starts a new helper for every paste, so compare a light command
# with /bin/true in one run. On a shared machine the wall times move with the neighbours' load;
# the CPU time each start costs (user + system) moves less, so both are shown.
# Usage: bench/startup.sh [path to the helper] [runs]
set -euo pipefail
helper=${1:-build/release/korvane-dictation-helper}
runs=${2:-2000}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
hyperfine -N --warmup 50 --runs "$runs" --export-json "$out" \
  "/bin/true" "$helper --watch-release Space" >/dev/null
python3 - "$out" <<'PY'
import json, os, sys
results = json.load(open(sys.argv[1]))["results"]
base, helper = results
cpu = lambda r: r["user"] + r["system"]
print(f"load average: {os.getloadavg()[0]:.2f}")
print(f"/bin/true: {base['median']*1e6:.0f} us (median), CPU {cpu(base)*1e6:.0f} us (mean user+sys)")
print(f"--watch-release Space: {helper['median']*1e6:.0f} us (median), CPU {cpu(helper)*1e6:.0f} us (mean user+sys)")
print(f"ratio: {helper['median']/base['median']:.2f}x wall, {cpu(helper)/cpu(base):.2f}x CPU")
PY
