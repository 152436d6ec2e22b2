#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set): the simulated signal
# generator is started on loopback and the window, phase-wobble-gui, opens
# connected to it with every plot in the Plot menu; when the window is closed
# the simulator is shut down.
#
# Without a display, or with --headless: the default jitter waveform is
# calculated, downloaded into the simulated instrument and played through the
# command line, the instrument's own replies show what it holds and plays,
# and the simulator is shut down.
#
# PW_BUILD_DIR chooses the build directory (default build/release).
set -euo pipefail
cd "$(dirname "$0")"

headless=0
for arg in "$@"; do
    case $arg in
        --headless) headless=1 ;;
        *)
            echo "usage: ./run.sh [--headless]" >&2
            exit 2
            ;;
    esac
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=1
fi

scripts/install-deps.sh
build=${PW_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The programs, with the instrument I/O module they load by name.
targets=(phase-wobble)
[ "$headless" = 0 ] && targets+=(phase-wobble-gui)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null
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

if [ "$headless" = 0 ]; then
    echo
    echo "== opening the window, connected to the simulated instrument (close it to end)"
    status=0
    "$build/src/app/phase-wobble-gui" --connect "$resource" --all-plots || status=$?
    echo
    echo "== shutting the simulated signal generator down"
    stop_simulator
    tail -n 1 "$work/sim.out"
    exit "$status"
fi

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
