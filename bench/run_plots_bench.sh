#!/usr/bin/env bash
# Every plot of a 64 M sample waveform (or the sizes given), each in a fresh
# process: the time from the plot call to the end of the window's first draw
# and the peak resident memory against the waveform's 16 bytes per sample,
# beside the numpy peer computing the same numbers (no window).
#
# Usage: bench/run_plots_bench.sh [build-dir] [N...]     (default: build/release 64000000)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
shift || true
sizes=("${@:-64000000}")
cmake -S "$root" -B "$build" -G Ninja -DPW_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_plots >/dev/null

printf '%-10s %10s %9s %9s %10s %7s   %9s %10s\n' plot samples first_s warm_s peak_MiB xwave \
    numpy_s numpy_MiB
for n in "${sizes[@]}"; do
    for plot in ccdf spectrum waterfall iq iq1 eye scatter; do
        read -r _ _ first warm peak wave < <("$build/bench/bench_plots" "$plot" "$n" 3 2>/dev/null)
        peer="-"
        peer_mib="-"
        if [ "$plot" != eye ] && [ "$plot" != scatter ]; then
            read -r _ _ peer peer_mib < <(/usr/bin/python3 "$root/bench/plots_peer.py" "$plot" "$n")
        fi
        ratio=$(awk -v p="$peak" -v w="$wave" 'BEGIN { printf "%.2f", p / w }')
        printf '%-10s %10s %9s %9s %10s %7s   %9s %10s\n' "$plot" "$n" "$first" "$warm" \
            "$peak" "$ratio" "$peer" "$peer_mib"
    done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
