#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Quick when they are all there already.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
    libfftw3-dev libmatio-dev libtirpc-dev
    python3 python3-numpy python3-scipy
    rpcbind rpcsvc-proto socat python3-pyvisa python3-pyvisa-py python3-serial
    # The window: Qt 6 Widgets and UiTools (layouts loaded at run time), the SVG
    # image plugin (toolbar icons), Charts, Data Visualization (its CMake package
    # needs the declarative one) and OpenGL for the analysis plots, fonts for the
    # offscreen tests, Xvfb with Mesa for the screenshots and the OpenGL
    # waterfall, and the Wayland platform plugin for Wayland desktops.
    qt6-base-dev qt6-tools-dev qt6-tools-dev-tools libqt6uitools6 libqt6svg6
    libqt6opengl6-dev qt6-charts-dev qt6-datavisualization-dev qt6-declarative-dev
    libgl1-mesa-dri libxkbcommon-dev fonts-dejavu-core xvfb xauth qt6-wayland
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
