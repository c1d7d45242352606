#!/usr/bin/env bash
# One entry point for people and CI: installs what Debian lacks, builds, then runs
# the tool (`run`), the test suite (`test`), the USB tests in a virtual machine
# (`vm-test`) or the benchmarks (`bench`), builds the Debian packages (`package`)
# and checks them with lintian and in a clean Debian 12 root (`deb-test`), or
# pictures the window for the README (`screenshots`).
set -euo pipefail

# The only list of the Debian packages this project needs. The window's layout
# leaves room for DejaVu Sans, the font that stands in for "Segoe UI" here, and
# grows where a language's captions need more; WenQuanYi Micro Hei gives the
# Simplified Chinese texts their glyphs (the language fit test measures them). The
# suite's staging install validates the desktop entry and the metainfo
# (desktop-file-utils, appstream); help2man makes the manual pages. libqrencode
# draws the remote control's address as a QR code.
PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
  libhidapi-dev libudev-dev libqrencode-dev
  libgtest-dev libgmock-dev
  fonts-dejavu-core fonts-wqy-microhei
  xvfb xauth
  desktop-file-utils appstream help2man
)

# What `test` needs besides: the remote control's page is tested in a real browser,
# headless chromium driven through its WebDriver. In CI (CI=true) that test must
# run; elsewhere it skips, saying why, when the browser cannot be had.
BROWSER_PACKAGES=(chromium chromium-driver)

# What `package` needs besides: dpkg-shlibdeps finds the packages' dependencies
# from the shared libraries the programs link, and CPack looks for the programs
# with file.
PACKAGING_PACKAGES=(dpkg-dev file)

# What `bench` needs besides: bench_stalls runs the window with the accessibility
# bridge on, on a private session bus (dbus-daemon) where the AT-SPI bus and
# registry start (at-spi2-core), on a virtual X display (xvfb, above).
BENCH_PACKAGES=(at-spi2-core dbus-daemon)

# What `deb-test` needs besides: a bare Debian 12 root to install into, and
# Debian's package checker, which must find nothing in either package.
DEBCHECK_PACKAGES=(debootstrap lintian)

# What `vm-test` needs besides: a virtual machine, the busybox of its initramfs, and
# the udev daemon it runs in the guest for one of its two passes.
VM_PACKAGES=(qemu-system-x86 busybox-static udev)

# The sanitizer and fuzz runs build with Debian's clang; they install these too.
SANITIZER_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)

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
# the build tree built here. It also has an emulated USB serial adapter (FTDI, the
# kernel's ftdi_sio) whose far end the simulator serves here on a Unix-domain
# socket, and a mouse and a keyboard, which this machine plugs in and pulls out when
# a test asks (scripts/usbvm.sh). Says why and exits 0 when this machine cannot run
# it, unless KORVANE_VM_REQUIRED=1 makes that a failure.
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
    echo "RULE='$ROOT/packaging/70-korvane-align.rules' PROCSIM='$BUILD/tools/procsim/procsim'"
    cat <<'GUEST'
export KORVANE_REQUIRE_UHID=1 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/run/user/0
export KORVANE_VM_REQUESTS=/run/usbvm/requests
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
# The daemon starts with the package's udev rule (checked below).
cp "$RULE" /etc/udev/rules.d/
/lib/systemd/systemd-udevd --daemon || { echo "vm-test: systemd-udevd did not start"; exit 1; }
for _ in $(seq 100); do [ -e /run/udev/control ] && break; sleep 0.1; done
[ -e /run/udev/control ] || { echo "vm-test: systemd-udevd did not come up"; exit 1; }
pass "with the udev daemon"
# The package's udev rule: the simulator's virtual processor gets the tag that gives
# the seat's user its hidraw node.
# (udevadm's control and settle refuse to act in the guest's changed root; info
# reads the daemon's database, so the check polls it.)
rule_tags_the_processor() {
  "$PROCSIM" --uhid --quiet >/dev/null 2>&1 &
  local sim=$! uevent="" node="" result=1 end=$(($(date +%s) + 20))
  while [ "$(date +%s)" -lt "$end" ]; do
    uevent="$(grep -l 'HID_ID=0003:00000416:0000F002' /sys/class/hidraw/hidraw*/device/uevent 2>/dev/null | head -n 1)"
    [ -n "$uevent" ] && node="/dev/$(basename "$(dirname "$(dirname "$uevent")")")"
    if [ -n "$node" ] && udevadm info --query=property --name="$node" 2>/dev/null | grep -q '^TAGS=.*:uaccess:'; then
      result=0
      break
    fi
    sleep 0.1
  done
  [ "$result" -eq 0 ] || { echo "no uaccess tag on ${node:-the processor's node}:"; udevadm info --name="$node" 2>&1; }
  kill "$sim" 2>/dev/null
  wait "$sim" 2>/dev/null
  return $result
}
echo "== vm-test: the package's udev rule"
if rule_tags_the_processor; then
  echo "[       OK ] the udev rule tags the processor's hidraw node uaccess"
  passed=$((passed + 1))
else
  echo "[  FAILED  ] the udev rule tags the processor's hidraw node uaccess"
  failed=$((failed + 1))
fi
echo "vm-test: $passed passed, $((failed + broken)) failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$broken" -eq 0 ]
GUEST
  } >"$script"
  # The far end of the guest's USB serial adapter: the simulator on a Unix-domain
  # socket, answering each frame after 100 ms, so that a read lasts long enough for
  # a test to have the adapter pulled out in the middle of it.
  local sockets simulator
  sockets="$(mktemp -d /tmp/korvane-vm.XXXXXX)"
  "$BUILD/tools/procsim/procsim" --serial-socket "$sockets/serial" --delay-ms 100 --quiet >/dev/null &
  simulator=$!
  for _ in $(seq 100); do [ -S "$sockets/serial" ] && break; sleep 0.1; done
  local start=$SECONDS status=0
  if [ -S "$sockets/serial" ]; then
    "$ROOT/scripts/usbvm.sh" run "$vm" tests "$script" \
      "serial=usb-serial@$sockets/serial" mouse=usb-mouse keyboard=usb-kbd || status=$?
  else
    echo "vm-test: the simulator did not serve the serial adapter's socket"
    status=1
  fi
  kill "$simulator" 2>/dev/null || true
  wait "$simulator" 2>/dev/null || true
  rm -rf "$sockets"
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

# screenshots: the window's pictures in docs/images, one per shipped language
# (window.png in English, window-<language>.png), each after a read-back from the
# simulator on a free loopback port, on a virtual X display.
screenshots() {
  build window_screenshots procsim
  local out="$ROOT/docs/images" port line
  coproc SIMULATOR { exec "$BUILD/tools/procsim/procsim" --tcp 0 --log /dev/null; }
  read -r line <&"${SIMULATOR[0]}"
  port="${line#tcp-port }"
  local rc=0
  xvfb-run -a -s "-screen 0 1280x800x24" \
    "$BUILD/tools/screenshots/window_screenshots" --port "$port" --out "$out" || rc=$?
  kill "$SIMULATOR_PID" 2>/dev/null || true
  wait "$SIMULATOR_PID" 2>/dev/null || true
  return "$rc"
}

# ---- Packages ----

# package: builds the programs and the Debian packages, korvane-align and
# korvane-align-simulator, into the build folder, and lists them.
package() {
  build
  rm -f "$BUILD"/korvane-align_*.deb "$BUILD"/korvane-align-simulator_*.deb
  (cd "$BUILD" && cpack -G DEB >"$BUILD/cpack.log" 2>&1) || {
    cat "$BUILD/cpack.log"
    return 1
  }
  ls -1 "$BUILD"/korvane-align*.deb
}

# ---- Sanitizer run ----

# Every sanitizer report ends the test that caused it. Qt and the other system
# libraries are not instrumented: the suppression files in tests/sanitize name only
# reports from inside them, never our own code.
sanitizer_env() {
  local supp="$ROOT/tests/sanitize"
  export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:print_suppressions=0"
}

# sanitizer_build DIR COMPILER SANITIZERS [targets...]: a build with the sanitizers
# (all targets when none are named), the soak test registered, no benchmarks.
# COMPILER is clang or gcc.
sanitizer_build() {
  local dir="$1" cc=clang-14 cxx=clang++-14 flags="-O1 -gline-tables-only" sanitizers="$3"
  if [ "$2" = gcc ]; then
    cc=gcc cxx=g++ flags="-O1 -g1"
  fi
  shift 3
  CC=$cc CXX=$cxx cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$flags" -DKORVANE_SANITIZE="$sanitizers" \
    -DKORVANE_SOAK=ON -DKORVANE_BENCH=OFF >/dev/null
  if (($#)); then
    cmake --build "$dir" -j"$(nproc)" --target "$@"
  else
    cmake --build "$dir" -j"$(nproc)"
  fi
}

# The whole suite (and the soak test) under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer.
sanitize() {
  local start=$SECONDS phase
  sanitizer_env
  phase=$SECONDS
  sanitizer_build "$ROOT/build-asan" clang address,undefined
  echo "== address,undefined build: $((SECONDS - phase)) s"
  phase=$SECONDS
  (cd "$ROOT/build-asan" && ctest --output-on-failure -j"$(nproc)" "$@")
  echo "== address,undefined tests: $((SECONDS - phase)) s"
  phase=$SECONDS
  # gcc's ThreadSanitizer: clang 14's aborts in the clone() with which Qt starts a
  # child process (one of the link tests starts a second instance).
  sanitizer_build "$ROOT/build-tsan" gcc thread korvane_thread_tests
  echo "== thread build: $((SECONDS - phase)) s"
  phase=$SECONDS
  (cd "$ROOT/build-tsan" && ctest --output-on-failure -j"$(nproc)" -L 'threads|soak' "$@")
  echo "== thread tests: $((SECONDS - phase)) s"
  echo "== sanitize: $((SECONDS - start)) s in all"
}

# ---- Fuzzing ----

# fuzz SECONDS: builds every libFuzzer target (one per folder of tests/fuzz/corpus)
# and runs each for SECONDS on a copy of its seed corpus, so the repository's
# corpus stays small. Prints executions, coverage and findings; fails on a finding,
# whose input is kept in build-fuzz/findings/.
fuzz() {
  local seconds="${1:-60}" dir="$ROOT/build-fuzz" targets=() t failed=0
  for t in "$ROOT"/tests/fuzz/corpus/*/; do
    t="$(basename "$t")"
    targets+=("$t")
  done
  sanitizer_env
  CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_FUZZ=ON -DKORVANE_SANITIZE=address,undefined -DKORVANE_BENCH=OFF >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
  mkdir -p "$dir/findings"
  printf '%-16s %12s %8s %8s %8s  %s\n' target executions cov features corpus result
  for t in "${targets[@]}"; do
    local work="$dir/corpus-run/$t" log="$dir/corpus-run/$t.log" rc=0
    rm -rf "$work"
    mkdir -p "$work"
    cp "$ROOT/tests/fuzz/corpus/$t/"* "$work/"
    (cd "$dir" && "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$dir/findings/$t-" "$work" >"$log" 2>&1) || rc=$?
    local execs cov ft corp result=none
    # A run that ended early may lack any of these lines.
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)"
    ft="$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)"
    corp="$(find "$work" -type f | wc -l)"
    if ((rc != 0)); then
      result="FINDING (exit $rc): $(grep -m1 -E 'ERROR:|check failed|runtime error' "$log" || echo "see $log")"
      failed=1
    fi
    printf '%-16s %12s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$corp" "$result"
  done
  return "$failed"
}

cmd="${1:-}"
shift || true
case "$cmd" in
  run)
    install_missing
    build korvane-align procsim  # the tool, and the simulator to try it with
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display found: starting the tool on a virtual X display (xvfb-run)."
      exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD/src/gui/korvane-align" "$@"
    fi
    exec "$BUILD/src/gui/korvane-align" "$@"
    ;;
  test)
    PACKAGES+=("${BROWSER_PACKAGES[@]}")
    install_missing
    [ "${CI:-}" = true ] && export KORVANE_BROWSER_REQUIRED=1
    build
    cd "$BUILD"
    # Widget tests run on Qt's offscreen platform (set per test in CMake); no display needed.
    ctest --output-on-failure -j"$(nproc)" "$@"
    ;;
  vm-test)
    vm_test
    ;;
  package)
    PACKAGES+=("${PACKAGING_PACKAGES[@]}")
    install_missing
    package
    ;;
  deb-test)
    PACKAGES+=("${PACKAGING_PACKAGES[@]}" "${DEBCHECK_PACKAGES[@]}")
    install_missing
    package
    "$ROOT/scripts/debcheck.sh" "$BUILD"
    ;;
  bench)
    PACKAGES+=("${BENCH_PACKAGES[@]}")
    install_missing
    build
    for b in "$BUILD"/bench/bench_*; do
      [ -x "$b" ] && { echo "== $(basename "$b")"; "$b"; }
    done
    ;;
  sanitize)
    PACKAGES+=("${SANITIZER_PACKAGES[@]}")
    install_missing
    sanitize "$@"
    ;;
  fuzz)
    PACKAGES+=("${SANITIZER_PACKAGES[@]}")
    install_missing
    fuzz "$@"
    ;;
  screenshots)
    install_missing
    screenshots
    ;;
  *)
    echo "usage: $0 run|test|vm-test|bench|sanitize|fuzz [SECONDS]|package|deb-test|screenshots" >&2
    exit 2
    ;;
esac
