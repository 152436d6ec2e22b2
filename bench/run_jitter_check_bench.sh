#!/usr/bin/env bash
# The jitter self-check beside its numpy peer at 1, 8 and 64 million samples.
#
# Usage: bench/run_jitter_check_bench.sh [build-dir] [runs]   (default: build/release, 3)
#
# One-shot: the first check in a fresh process (`runs` processes per size and
# program), what `phase-wobble analyze` pays. Warm: the median of repeated
# checks in one process. The numpy peer is bench/jitter_check_peer.py under
# Debian's python3, doing the same demodulation (angle, unwrap, the pattern's
# average, the rms of the rest, the DAC words) on the same kind of waveform.
# The machine's load average is printed before and after: the figures are
# wall-clock times on a machine that may be shared.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
runs=${2:-3}
python=/usr/bin/python3
sizes=(1000000 8000000 64000000)

cmake -S "$root" -B "$build" -G Ninja -DPW_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_jitter_check >/dev/null
bench=$build/bench/bench_jitter_check
peer=$root/bench/jitter_check_peer.py
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "cores: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)" >"$out/load"
echo "One-shot runs (a fresh process each)..." >&2
for n in "${sizes[@]}"; do
    for r in $(seq "$runs"); do
        "$bench" --benchmark_filter="^cold/check/$n/" --benchmark_format=json \
            >"$out/cold-check-$n-$r.json" 2>/dev/null
        if [ "$n" -le 8000000 ]; then
            "$bench" --benchmark_filter="^cold/check_series/$n/" --benchmark_format=json \
                >"$out/cold-check_series-$n-$r.json" 2>/dev/null
        fi
    done
    # numpy: one-shot in each of `runs` processes (one with warm repeats at 64 M,
    # where a run takes long).
    peers=$runs
    [ "$n" -ge 64000000 ] && peers=1
    for r in $(seq "$peers"); do
        env -u OPENBLAS_CORETYPE "$python" "$peer" "$n" 2 >"$out/numpy-$n-$r.json"
    done
done
echo "Warm runs..." >&2
"$bench" --benchmark_filter='^warm/' --benchmark_format=json >"$out/warm.json" 2>/dev/null
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/load"

"$python" - "$out" "${sizes[*]}" "$runs" <<'PY'
import glob, json, os, statistics, sys

out, sizes, runs = sys.argv[1], [int(s) for s in sys.argv[2].split()], int(sys.argv[3])

def cold(case, n):
    times = []
    for path in sorted(glob.glob(os.path.join(out, f"cold-{case}-{n}-*.json"))):
        with open(path) as f:
            times.append(json.load(f)["benchmarks"][0]["real_time"] / 1e3)
    return times

with open(os.path.join(out, "warm.json")) as f:
    warm = {tuple(b["run_name"].split("/")[1:3]): b["real_time"] / 1e3
            for b in json.load(f)["benchmarks"] if b.get("aggregate_name") == "median"}

def spread(times):
    return "-" if not times else (f"{statistics.median(times):.3f} ({min(times):.3f}..{max(times):.3f})")

print()
print("| case | n | C++ one-shot s, median (min..max) | C++ warm s | numpy one-shot s | numpy warm s |"
      " numpy/C++ one-shot | numpy/C++ warm |")
print("|---|---|---|---|---|---|---|---|")
for n in sizes:
    peers = []
    for path in sorted(glob.glob(os.path.join(out, f"numpy-{n}-*.json"))):
        with open(path) as f:
            peers.append(json.load(f))
    np_cold = [p["cold"] for p in peers]
    np_warm = [p["warm"] for p in peers if "warm" in p]
    for case in ("check", "check_series"):
        c = cold(case, n)
        if not c:
            continue
        w = warm[(case, str(n))]
        ratio_cold = ratio_warm = "-"
        np_c = np_w = "-"
        if case == "check":
            np_c, np_w = spread(np_cold), spread(np_warm)
            ratio_cold = f"{statistics.median(np_cold) / statistics.median(c):.1f}"
            ratio_warm = f"{statistics.median(np_warm) / w:.1f}"
        print(f"| {case} | {n} | {spread(c)} | {w:.3f} | {np_c} | {np_w} | {ratio_cold} | {ratio_warm} |")

n = sizes[-1]
c = statistics.median(cold("check", n))
print()
print(f"Target: {n} samples within 3 s: one-shot {c:.2f} s (worst {max(cold('check', n)):.2f} s),"
      f" warm {warm[('check', str(n))]:.2f} s")
with open(os.path.join(out, "load")) as f:
    print(f.read().strip())
PY
