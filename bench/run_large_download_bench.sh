#!/usr/bin/env bash
# Large waveforms: phase-wobble download at 32 M samples (option 002) over the
# raw socket beside pyvisa-py pushing the same files into the same simulated
# instrument (model D), the peak memory of download at 32 M and of calc at
# 64 M (option 602), the time of one flushed 1024-byte VXI-11 piece beside
# pyvisa-py's own device_write of 1024-byte pieces, and 64 M samples over the
# socket and VXI-11.
#
# Usage: bench/run_large_download_bench.sh [build-dir] [rounds]
#                                          (default: build/release, 3)
#
# One-shot: the first download into a freshly started simulator (and, for
# phase-wobble, a fresh process: what a command-line user sees). Warm: two
# more downloads from each side into one simulator. Peak resident memory is
# measured by /usr/bin/time for each phase-wobble process. The VXI-11 case
# needs rpcbind (started when it is missing and we may).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
rounds=${2:-3}
python=/usr/bin/python3

cmake --build "$build" --target phase-wobble phase-wobble-sim rigport >/dev/null
pgrep -x rpcbind >/dev/null || rpcbind -w 2>/dev/null || rpcbind || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export XDG_CONFIG_HOME=$out/config  # leave the user's connection record alone

"$python" "$root/bench/large_download_peer.py" "$build/src/cli/phase-wobble" \
    "$build/src/sim/phase-wobble-sim" "$out" "$rounds"

"$python" - "$out/results.json" <<'EOF'
import json, statistics, sys

r = json.load(open(sys.argv[1]))
MB = 1e6

def rate(runs):
    return [x["bytes"] / x["seconds"] / MB for x in runs]

def show(values, fmt="{:.0f}"):
    return ", ".join(fmt.format(v) for v in values)

print()
print("Raw socket, 32 M samples (%.0f MB of files), end to end to the last byte in the simulator:"
      % (r["socket"]["ours"]["oneshot"][0]["bytes"] / MB))
print("| side | one-shot MB/s | warm MB/s | warm median MB/s |")
print("|---|---|---|---|")
for side, name in (("ours", "phase-wobble download"), ("peer", "pyvisa-py write_raw")):
    s = r["socket"][side]
    print("| %s | %s | %s | %.0f |" % (name, show(rate(s["oneshot"])), show(rate(s["warm"])),
                                      statistics.median(rate(s["warm"]))))
one = [a / b for a, b in zip(rate(r["socket"]["ours"]["oneshot"]), rate(r["socket"]["peer"]["oneshot"]))]
warm = statistics.median(rate(r["socket"]["ours"]["warm"])) / statistics.median(rate(r["socket"]["peer"]["warm"]))
print()
waveform32 = 16 * 32e6 / 2**20  # MiB
waveform64 = 16 * 64e6 / 2**20
d = r["rss"]["download32"]
c = r["rss"]["calc64"]
v = r["vxi11"]
# phase-wobble's time holds the 100 ms waits before each of the two files
# (the download's own pauses, no transfer): shown with and without them.
WAITS = 0.2
ours_raw = [x["seconds"] / x["pieces"] * 1e6 for x in v["ours"]]
ours_us = [(x["seconds"] - WAITS) / x["pieces"] * 1e6 for x in v["ours"]]
peer_us = [x["seconds"] / x["pieces"] * 1e6 for x in v["peer"]]
print("Targets:")
print("  socket throughput vs pyvisa-py   >= 0.8x : warm %.2fx (one-shot %s)" % (warm, show(one, "{:.2f}x")))
print("  peak RSS download @32M <= 1.3x  (%4.0f MiB): %s MiB = %s" % (
    waveform32, show(d), show([x / waveform32 for x in d], "{:.2f}x")))
print("  peak RSS calc @64M     <= 1.15x (%4.0f MiB): %s MiB = %s" % (
    waveform64, show(c), show([x / waveform64 for x in c], "{:.3f}x")))
o1, p1 = v["oneshot"]["ours"], v["oneshot"]["peer"]
print("  VXI-11 time a 1024-byte piece, no slower than pyvisa-py: warm %s us vs %s us"
      " (median %.1f vs %.1f = %.2fx; one-shot %.1f vs %.1f)" % (
          show(ours_us, "{:.1f}"), show(peer_us, "{:.1f}"), statistics.median(ours_us),
          statistics.median(peer_us), statistics.median(ours_us) / statistics.median(peer_us),
          (o1["seconds"] - WAITS) / o1["pieces"] * 1e6, p1["seconds"] / p1["pieces"] * 1e6))
print("    (phase-wobble with its two 100 ms waits counted: %s us)" % show(ours_raw, "{:.1f}"))
for key, name in (("socket64", "socket"), ("vxi11_64", "VXI-11")):
    x = r["large"][key]
    print("  64 M samples over %-7s: %.0f MB in %.1f s (%.0f MB/s)" % (
        name, x["bytes"] / MB, x["seconds"], x["bytes"] / x["seconds"] / MB))
EOF
