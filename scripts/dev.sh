#!/usr/bin/env bash
# One entry point for people and CI: installs what Debian lacks, builds, then runs
# the tool (`run`), the test suite (`test`) or the benchmarks (`bench`).
set -euo pipefail

# The only list of the Debian packages this project needs. The window's layout
# leaves room for DejaVu Sans, the font that stands in for "Segoe UI" here.
PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6serialport6-dev
  libhidapi-dev libudev-dev
  libgtest-dev libgmock-dev
  fonts-dejavu-core
  xvfb xauth
)

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KORVANE_BUILD_DIR:-$ROOT/build}"

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# build [targets...]: configures and builds the given targets (all when none).
build() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE="${KORVANE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  if (($#)); then
    cmake --build "$BUILD" -j"$(nproc)" --target "$@"
  else
    cmake --build "$BUILD" -j"$(nproc)"
  fi
}

cmd="${1:-}"
shift || true
case "$cmd" in
  run)
    install_missing
    build korvane-align procsim  # the tool, and the simulator to try it with
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display found: starting the tool on a virtual X display (xvfb-run)."
      exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD/src/app/korvane-align" "$@"
    fi
    exec "$BUILD/src/app/korvane-align" "$@"
    ;;
  test)
    install_missing
    build
    cd "$BUILD"
    # Widget tests run on Qt's offscreen platform (set per test in CMake); no display needed.
    ctest --output-on-failure -j"$(nproc)" "$@"
    ;;
  bench)
    install_missing
    build
    for b in "$BUILD"/bench/bench_*; do
      [ -x "$b" ] && { echo "== $(basename "$b")"; "$b"; }
    done
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
