#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test twice: a normal build
# and an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
# The VXI-11 tests find the simulated instrument through the portmapper.
pgrep -x rpcbind >/dev/null || rpcbind -w 2>/dev/null || rpcbind ||
    echo "warning: rpcbind could not be started; the VXI-11 tests will be skipped" >&2
jobs=$(nproc)

run_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

echo "== normal build =="
run_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Pictures of the windows for a person to look at, on a virtual X display.
if command -v xvfb-run >/dev/null; then
    echo "== screenshots of the window (build/screenshots) =="
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        build/release/tests/app/pw_gui_screenshots build/screenshots
fi
echo "== sanitizer build (ASan + UBSan) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DPW_SANITIZE=ON -DPW_BUILD_BENCH=OFF
