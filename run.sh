#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: the simulated signal
# generator is started on loopback, the default jitter waveform is calculated,
# downloaded into it and played through the command line, the instrument's
# own replies show what it holds and plays, and the simulator is shut down.
# PW_BUILD_DIR chooses the build directory (default build/release).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
build=${PW_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The program, with the instrument I/O module it loads by name.
cmake --build "$build" -j "$(nproc)" --target phase-wobble >/dev/null
pw=$build/src/cli/phase-wobble

work=$(mktemp -d)
sim_pid=
stop_simulator() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid"
        wait "$sim_pid" 2>/dev/null || true
    fi
    sim_pid=
}
trap 'stop_simulator; rm -rf "$work"' EXIT

echo "== starting the simulated signal generator on loopback"
"$pw" sim --address 127.0.0.1 --port 0 --no-vxi11 --no-serial \
    >"$work/sim.out" 2>"$work/sim.err" </dev/null &
sim_pid=$!
for _ in $(seq 200); do
    grep -qx ready "$work/sim.out" && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        cat "$work/sim.err" >&2
        echo "run.sh: the simulated signal generator did not start" >&2
        exit 1
    fi
    sleep 0.05
done
grep -qx ready "$work/sim.out" || { echo "run.sh: the simulator is not ready" >&2; exit 1; }
resource=$(awk '$1 == "socket" { print $4 }' "$work/sim.out")
sed -n '1p' "$work/sim.out"
echo "listening as $resource"

echo
echo "== calculating the default waveform, downloading it and playing it"
"$pw" download --connect "$resource"

echo
echo "== asking the instrument what it plays"
mapfile -t state < <("$pw" query --connect "$resource" \
    ":SOURce:RADio:ARB:STATe?" ":SOURce:RADio:ARB:WAVeform?" ":OUTPut:STATe?" \
    ":OUTPut:MODulation:STATe?" ":SOURce:FREQuency:CW?" ":SOURce:POWer?")
printf '  %-30s %s\n' "ARB state" "${state[0]}" "ARB waveform" "${state[1]}" \
    "RF output" "${state[2]}" "modulation" "${state[3]}" "frequency / Hz" "${state[4]}" \
    "level / dBm" "${state[5]}"

echo
echo "== shutting the simulated signal generator down"
stop_simulator
tail -n 1 "$work/sim.out"

if [ "${state[0]}" = 1 ] && [ "${state[2]}" = 1 ] && [ "${state[3]}" = 1 ]; then
    echo
    echo "The simulated instrument is playing the waveform ${state[1]}:" \
        "ARB on, RF output on, modulation on (as it reported before it was shut down)."
else
    echo "run.sh: the simulated instrument is not playing the waveform" >&2
    exit 1
fi
