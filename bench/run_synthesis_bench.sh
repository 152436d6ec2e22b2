#!/usr/bin/env bash
# Jitter waveform synthesis beside its numpy peer, at 1, 8 and 64 million
# samples, with and without random jitter, and the floor of filling a fresh
# buffer of the same size.
#
# Usage: bench/run_synthesis_bench.sh [build-dir]      (default: build/release)
#
# Cold: the first call in a fresh process (one process per case and
# program), what a command-line user sees; its peak resident memory is
# measured by /usr/bin/time. Warm: the median of repeated calls in one
# process. The numpy peer is bench/synthesis_peer.py under Debian's python3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
python=/usr/bin/python3
cases=(fill1 fill2 sine sine_longperiod sine_rj)
sizes=(1000000 8000000 64000000)

cmake -S "$root" -B "$build" -G Ninja -DPW_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_synthesis >/dev/null
bench=$build/bench/bench_synthesis
peer=$root/bench/synthesis_peer.py
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "Cold runs (one fresh process each)..." >&2
for n in "${sizes[@]}"; do
    for c in "${cases[@]}"; do
        /usr/bin/time -f '%M' -o "$out/cold-cpp-$c-$n.rss" \
            "$bench" --benchmark_filter="^cold/$c/$n/" --benchmark_format=json \
            >"$out/cold-cpp-$c-$n.json" 2>/dev/null
        if [ "$c" != fill2 ]; then
            # numpy does not use BLAS here; a CPU type forced for OpenBLAS
            # elsewhere in the environment must not matter.
            env -u OPENBLAS_CORETYPE /usr/bin/time -f '%M' -o "$out/numpy-$c-$n.rss" \
                "$python" "$peer" "$c" "$n" 3 >"$out/numpy-$c-$n.json"
        fi
    done
done
echo "Warm runs..." >&2
"$bench" --benchmark_filter='^warm/' --benchmark_format=json >"$out/warm-cpp.json" 2>/dev/null

"$python" - "$out" "${cases[*]}" "${sizes[*]}" <<'EOF'
import json, os, sys

out, cases, sizes = sys.argv[1], sys.argv[2].split(), [int(s) for s in sys.argv[3].split()]

def load(name):
    with open(os.path.join(out, name)) as f:
        return json.load(f)

def rss_mib(name):
    with open(os.path.join(out, name)) as f:
        return int(f.read().strip().splitlines()[-1]) / 1024.0

warm = {}
for b in load("warm-cpp.json")["benchmarks"]:
    if b.get("aggregate_name") == "median":
        _, case, n = b["run_name"].split("/")[:3]
        warm[(case, int(n))] = b["real_time"] / 1e3  # ms -> s

rows = {}
for n in sizes:
    for c in cases:
        cold = load(f"cold-cpp-{c}-{n}.json")["benchmarks"][0]["real_time"] / 1e3
        r = {"cold": cold, "warm": warm[(c, n)], "rss": rss_mib(f"cold-cpp-{c}-{n}.rss")}
        if c != "fill2":
            with open(os.path.join(out, f"numpy-{c}-{n}.json")) as f:
                p = json.loads(f.read())
            r.update(np_cold=p["cold"], np_warm=p["warm"], np_rss=rss_mib(f"numpy-{c}-{n}.rss"))
        rows[(c, n)] = r

def fmt(v, pattern=".3f"):
    return "-" if v is None else format(v, pattern)

print()
print("| case | n | C++ cold s | numpy cold s | numpy/C++ cold | C++ warm s | numpy warm s |"
      " numpy/C++ warm | C++ warm / fill1 warm | C++ peak RSS MiB | RSS / result | numpy peak RSS MiB |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|")
for n in sizes:
    floor = rows[("fill1", n)]["warm"]
    result_mib = 16 * n / 2**20
    for c in cases:
        r = rows[(c, n)]
        npc, npw = r.get("np_cold"), r.get("np_warm")
        print(f"| {c} | {n} | {fmt(r['cold'])} | {fmt(npc)} | {fmt(npc and npc / r['cold'], '.1f')} |"
              f" {fmt(r['warm'])} | {fmt(npw)} | {fmt(npw and npw / r['warm'], '.1f')} |"
              f" {r['warm'] / floor:.2f} | {r['rss']:.0f} | {r['rss'] / result_mib:.2f} |"
              f" {fmt(r.get('np_rss'), '.0f')} |")

n = sizes[-1]
s, rj, f1, f2 = (rows[(c, n)] for c in ("sine", "sine_rj", "fill1", "fill2"))
result_mib = 16 * n / 2**20
print()
print(f"Targets at {n} samples (warm; cold in brackets):")
print(f"  sine vs numpy      >= 4x : {s['np_warm'] / s['warm']:.1f}x  ({s['np_cold'] / s['cold']:.1f}x)")
print(f"  sine vs fill floor <= 2x : {s['warm'] / f1['warm']:.2f}x of the one-thread fill,"
      f" {s['warm'] / f2['warm']:.2f}x of the two-thread fill"
      f"  ({s['cold'] / f1['cold']:.2f}x, {s['cold'] / f2['cold']:.2f}x)")
print(f"  sine+RJ vs numpy   >= 5x : {rj['np_warm'] / rj['warm']:.1f}x  ({rj['np_cold'] / rj['cold']:.1f}x)")
worst = max(rows[(c, n)]["rss"] for c in ("sine", "sine_longperiod", "sine_rj"))
print(f"  peak memory        <= 1.3x the result ({result_mib:.0f} MiB): {worst:.0f} MiB ="
      f" {worst / result_mib:.2f}x")
EOF
