#!/usr/bin/env bash
# One entry point for people and CI: installs what Debian lacks, builds, then runs
# the tool (`run`), the test suite (`test`), the USB tests in a virtual machine
# (`vm-test`) or the benchmarks (`bench`).
set -euo pipefail

# The only list of the Debian packages this project needs. The window's layout
# leaves room for DejaVu Sans, the font that stands in for "Segoe UI" here.
PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
  libhidapi-dev libudev-dev
  libgtest-dev libgmock-dev
  fonts-dejavu-core
  xvfb xauth
)

# What `vm-test` needs besides: a virtual machine, the busybox of its initramfs, and
# the udev daemon it runs in the guest for one of its two passes.
VM_PACKAGES=(qemu-system-x86 busybox-static udev)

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

# vm_test: runs the tests labelled "usb" in a virtual machine with Debian's own
# kernel, where virtual USB HID devices (/dev/uhid) can be made: once without a udev
# daemon, as in containers and minimal systems, and once with one. The guest runs
# the build tree built here. Says why and exits 0 when this machine cannot run it,
# unless KORVANE_VM_REQUIRED=1 makes that a failure.
vm_test() {
  local skip_status=0
  [ "${KORVANE_VM_REQUIRED:-0}" = 1 ] && skip_status=1
  skip() { echo "vm-test: SKIPPED: $*"; exit "$skip_status"; }
  [ "$(id -u)" -eq 0 ] || skip "needs root (to install qemu and to boot the guest with this machine's files)"
  [ "$(uname -m)" = x86_64 ] || skip "needs an x86-64 machine"
  case "$BUILD" in
    /run/* | /dev/* | /proc/* | /sys/*) skip "the build folder $BUILD is not visible in the guest" ;;
  esac
  install_missing
  local missing=()
  for p in "${VM_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing for vm-test: ${missing[*]}"
    apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
      skip "could not install ${missing[*]}"
  fi
  build
  local vm="$BUILD/vm"
  local prepared=0
  "$ROOT/scripts/usbvm.sh" prepare "$vm" || prepared=$?
  [ "$prepared" -ne 3 ] || skip "no guest kernel: the kernel package could not be fetched"
  [ "$prepared" -eq 0 ] || { echo "vm-test: preparing the guest failed"; return 1; }

  # The binaries of the tests labelled "usb", each run whole in the guest (a process
  # per test costs seconds there); of these, the tests named for USB or HID.
  local binaries
  binaries="$(cd "$BUILD" && ctest -N -V -L usb | sed -n 's/^.*Test command: \([^ ]*\) .*$/\1/p' | sort -u)"
  [ -n "$binaries" ] || { echo "vm-test: no tests labelled usb in $BUILD"; return 1; }
  local script="$vm/guest-tests.sh"
  {
    echo "# Runs in the guest as root, from the host's build tree."
    echo "BINARIES='${binaries//$'\n'/ }'"
    cat <<'GUEST'
export KORVANE_REQUIRE_UHID=1 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/run/user/0
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
passed=0 failed=0 skipped=0 broken=0
pass() {
  echo "== vm-test: USB tests $1"
  for b in $BINARIES; do
    timeout 900 "$b" --gtest_brief=1 --gtest_filter='*Usb*:*Uhid*:*Hid*:*DevInReader*' >/tmp/vm-test.log 2>&1
    rc=$?
    grep -v '^Note: Google Test filter' /tmp/vm-test.log
    p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' /tmp/vm-test.log)
    f=$(grep -c '^\[  FAILED  \] .* ([0-9]* ms)$' /tmp/vm-test.log)
    k=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' /tmp/vm-test.log)
    passed=$((passed + ${p:-0})) failed=$((failed + ${f:-0})) skipped=$((skipped + ${k:-0}))
    if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
      echo "vm-test: $b ended with status $rc"
      broken=$((broken + 1))
    fi
  done
}
pass "without a udev daemon"
# The controller listens to the daemon's events once its control socket exists.
/lib/systemd/systemd-udevd --daemon || { echo "vm-test: systemd-udevd did not start"; exit 1; }
for _ in $(seq 100); do [ -e /run/udev/control ] && break; sleep 0.1; done
[ -e /run/udev/control ] || { echo "vm-test: systemd-udevd did not come up"; exit 1; }
pass "with the udev daemon"
echo "vm-test: $passed passed, $((failed + broken)) failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$broken" -eq 0 ]
GUEST
  } >"$script"
  local start=$SECONDS status=0
  "$ROOT/scripts/usbvm.sh" run "$vm" tests "$script" || status=$?
  echo "vm-test: guest finished in $((SECONDS - start)) s with status $status"
  # The guest's count closes the output; a guest that broke down counts as a failure.
  local summary
  summary="$(grep -a '^vm-test: [0-9]* passed' "$vm/console-tests.log" | tr -d '\r' | tail -n 1)"
  if [ -n "$summary" ] && [ "$status" -eq 0 ]; then
    echo "$summary"
  else
    echo "${summary:-vm-test: 0 passed, 1 failed}"
    [ "$status" -ne 0 ] || status=1
  fi
  return "$status"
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
  vm-test)
    vm_test
    ;;
  bench)
    install_missing
    build
    for b in "$BUILD"/bench/bench_*; do
      [ -x "$b" ] && { echo "== $(basename "$b")"; "$b"; }
    done
    ;;
  *)
    echo "usage: $0 run|test|vm-test|bench" >&2
    exit 2
    ;;
esac
