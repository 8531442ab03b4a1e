#!/usr/bin/env bash
# Cost of "--peer" next to `ss -Htnp` answering the same lookup, for a hit and for a miss, with
# a few hundred extra processes that hold loopback connections. The first hit is the client
# end held by the last of them, so the walk goes through nearly every process first (the
# worst case: ss always goes through all of them); the second is held by the middle one.
# Wall time suffers from other load on the machine; the CPU time (user + system, means) less so.
# A miss ends with status 1, as it should, so failures are not fatal to the timing.
# Usage: bench/peer.sh [path to the helper] [number of extra processes]
set -euo pipefail
helper=${1:-build/release/korvane-dictation-helper}
holders=${2:-300}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
command -v ss >/dev/null || { echo "needs ss (apt-get install iproute2)"; exit 1; }
[ -x "$helper" ] || { echo "no helper at $helper"; exit 1; }

out=$(mktemp)
ports=$(mktemp)
cleanup() {
  [ -n "${holder_pid:-}" ] && kill -- "-$holder_pid" 2>/dev/null || true
  rm -f "$out" "$ports"
}
trap cleanup EXIT

# One listener on 127.0.0.1 and one child per connection, each holding its client end until
# the group is killed. The ports of the last and of the middle child's connection go to $ports.
setsid python3 - "$holders" "$ports" <<'PY' &
import os, socket, sys, time
count, ports_file = int(sys.argv[1]), sys.argv[2]
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(count + 8)
server_port = listener.getsockname()[1]
accepted = []
for _ in range(count):
    if os.fork() == 0:
        listener.close()
        for held in accepted:
            held.close()
        client = socket.create_connection(("127.0.0.1", server_port))
        while True:
            time.sleep(3600)
    accepted.append(listener.accept()[0])
with open(ports_file + ".tmp", "w") as f:
    for held in (accepted[-1], accepted[len(accepted) // 2]):
        f.write(f"{held.getpeername()[1]} {server_port} ")
    f.write("\n")
os.rename(ports_file + ".tmp", ports_file)
while True:
    time.sleep(3600)
PY
holder_pid=$!

for _ in $(seq 600); do
  [ -s "$ports" ] && break
  sleep 0.1
done
read -r client server middle_client _ < "$ports" || { echo "the holders did not start"; exit 1; }
# A port pair that no connection uses.
miss_client=1
miss_server=1

echo "processes: $(ls -d /proc/[0-9]* | wc -l), TCP sockets: $(( $(wc -l < /proc/net/tcp) + $(wc -l < /proc/net/tcp6) - 2 ))"
echo "hit: $("$helper" --peer "$client" "$server" | head -1); ss: $(ss -Htnp "sport = :$client and dport = :$server" | wc -l) line(s)"

hyperfine -N -i --warmup 10 --runs 100 --export-json "$out" \
  "$helper --peer $client $server" \
  "ss -Htnp 'sport = :$client and dport = :$server'" \
  "$helper --peer $middle_client $server" \
  "ss -Htnp 'sport = :$middle_client and dport = :$server'" \
  "$helper --peer $miss_client $miss_server" \
  "ss -Htnp 'sport = :$miss_client and dport = :$miss_server'" >/dev/null

python3 - "$out" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
wall = [x["median"] for x in results]
cpu = [x["user"] + x["system"] for x in results]
for name, peer, ss in (("hit, last process", 0, 1), ("hit, middle process", 2, 3), ("miss", 4, 5)):
    print(f"{name}: --peer {wall[peer]*1e3:.2f} ms, ss {wall[ss]*1e3:.2f} ms (wall, medians), ratio {wall[peer]/wall[ss]:.2f}x;"
          f" CPU time ratio {cpu[peer]/cpu[ss]:.2f}x")
PY
