#!/usr/bin/env bash
# Checks the built Debian packages with lintian (no error, no warning), then
# installs them into a clean Debian 12 root made with
# debootstrap, with apt as a user would, then as a user without root there: starts
# the window with its menu entry's command on Qt's offscreen platform, runs the
# command-line tool (when the build has one) and the simulator, and the tool
# against the simulator on 127.0.0.1.
#
#   scripts/debcheck.sh [BUILD]     (BUILD: the build folder with the .deb files, build/)
#
# The bare root (debootstrap --variant=minbase bookworm) is kept as a tarball in
# BUILD/debroot/, and so are the packages apt fetched, so later runs start from a
# fresh copy of it at once. Needs root; where the machine cannot (not root, no
# debootstrap, no packages built) it says "debcheck: SKIPPED:" and why and exits 0,
# unless KORVANE_DEBCHECK_REQUIRED=1 makes that a failure. Ends with
# "debcheck: N passed, N failed".
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" 2>/dev/null && pwd || echo "${1:-$ROOT/build}")"
CACHE="$BUILD/debroot"
BASE="$CACHE/bookworm-minbase.tar"
TARGET="$CACHE/root"
SUITE=bookworm
USER_NAME=tester

skip_status=0
[ "${KORVANE_DEBCHECK_REQUIRED:-0}" = 1 ] && skip_status=1
skip() {
  echo "debcheck: SKIPPED: $*"
  exit "$skip_status"
}

[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot, mounts)"
shopt -s nullglob
tool_debs=("$BUILD"/korvane-align_*.deb)
sim_debs=("$BUILD"/korvane-align-simulator_*.deb)
shopt -u nullglob
((${#tool_debs[@]} == 1)) || skip "expected one korvane-align_*.deb in $BUILD, found ${#tool_debs[@]} (scripts/dev.sh package builds it)"
((${#sim_debs[@]} == 1)) || skip "expected one korvane-align-simulator_*.deb in $BUILD, found ${#sim_debs[@]}"
for tool in debootstrap lintian; do
  if ! command -v "$tool" >/dev/null; then
    apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$tool" >/dev/null ||
      skip "could not install $tool"
  fi
done

passed=0 failed=0
check() {
  local what="$1"
  shift
  if "$@"; then
    echo "debcheck: ok: $what"
    passed=$((passed + 1))
  else
    echo "debcheck: FAILED: $what"
    failed=$((failed + 1))
  fi
}

# ---- Debian's package checker: no error and no warning in either package ----
# Tags of lower levels (info, pedantic) are shown but do not fail the check; an
# override is installed by the package itself, with its reason beside it.
lintian_clean() {
  local status=0
  lintian --fail-on error,warning --info "${tool_debs[@]}" "${sim_debs[@]}" >"$CACHE/lintian.log" 2>&1 || status=$?
  sed 's/^/  /' "$CACHE/lintian.log"
  return "$status"
}
mkdir -p "$CACHE"
check "lintian finds no error and no warning in ${tool_debs[*]##*/} ${sim_debs[*]##*/}" lintian_clean

# The archive this machine's apt uses, so the root comes from the same place; the
# default of debootstrap when none is configured.
mirror() {
  local uri
  uri="$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n 1 || true)"
  [ -n "$uri" ] || uri="$(sed -n 's/^deb  *\(\[[^]]*\]  *\)\{0,1\}\(http[^ ]*\) .*/\2/p' /etc/apt/sources.list 2>/dev/null | grep -v security | head -n 1 || true)"
  echo "$uri"
}

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
}
trap cleanup EXIT
mount_in() {
  mkdir -p "$TARGET$2"
  mount "${@:3}" "$1" "$TARGET$2"
  mounted+=("$TARGET$2")
}

start=$SECONDS
mkdir -p "$CACHE/archives"

# ---- the bare root, made once ----
if [ ! -s "$BASE" ]; then
  echo "debcheck: making a bare $SUITE root with debootstrap (kept in $BASE)"
  phase=$SECONDS
  rm -rf "$CACHE/making"
  # shellcheck disable=SC2046
  debootstrap --variant=minbase --cache-dir="$CACHE/archives" "$SUITE" "$CACHE/making" $(mirror) \
    >"$CACHE/debootstrap.log" 2>&1 || {
    tail -n 20 "$CACHE/debootstrap.log"
    rm -rf "$CACHE/making"
    skip "debootstrap failed (no archive reachable?), see $CACHE/debootstrap.log"
  }
  tar -C "$CACHE/making" -cf "$BASE.part" . && mv "$BASE.part" "$BASE"
  rm -rf "$CACHE/making"
  echo "debcheck: bare root made in $((SECONDS - phase)) s"
fi

# ---- a fresh copy, the packages installed with apt ----
phase=$SECONDS
rm -rf "$TARGET"
mkdir -p "$TARGET"
tar -C "$TARGET" -xf "$BASE"
cp /etc/resolv.conf "$TARGET/etc/resolv.conf"
mount_in proc /proc -t proc
mount_in /dev /dev --bind
mount_in "$CACHE/archives" /var/cache/apt/archives --bind
mkdir -p "$TARGET/tmp/debs"
cp "${tool_debs[@]}" "${sim_debs[@]}" "$TARGET/tmp/debs/"
in_root() { chroot "$TARGET" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
echo "debcheck: copy of the bare root ready in $((SECONDS - phase)) s"

phase=$SECONDS
debs=()
for deb in "${tool_debs[@]}" "${sim_debs[@]}"; do debs+=("/tmp/debs/$(basename "$deb")"); done
in_root apt-get update -qq >"$CACHE/apt.log" 2>&1 || {
  tail -n 5 "$CACHE/apt.log"
  skip "apt-get update failed in the root (the Debian archive is not reachable?)"
}
install_packages() {
  in_root apt-get install -y -q --no-install-recommends "${debs[@]}" >>"$CACHE/apt.log" 2>&1 ||
    { tail -n 30 "$CACHE/apt.log"; return 1; }
}
check "apt installs ${debs[*]##*/}" install_packages
echo "debcheck: packages installed in $((SECONDS - phase)) s"
if ((failed)); then
  echo "debcheck: $passed passed, $failed failed"
  exit 1
fi

check "the udev rule is installed where udev reads it" test -f "$TARGET/usr/lib/udev/rules.d/70-korvane-align.rules"

# ---- as a user without root ----
in_root useradd --create-home --shell /bin/sh "$USER_NAME"
uid="$(in_root id -u "$USER_NAME")"
mkdir -p "$TARGET/run/user/$uid"
in_root chown "$USER_NAME:$USER_NAME" "/run/user/$uid"
chmod 700 "$TARGET/run/user/$uid"
user_env=(chroot --userspec="$USER_NAME:$USER_NAME" "$TARGET" /usr/bin/env -i PATH=/usr/bin:/bin
  HOME="/home/$USER_NAME" USER="$USER_NAME" XDG_RUNTIME_DIR="/run/user/$uid" QT_QPA_PLATFORM=offscreen)
as_user() { "${user_env[@]}" "$@"; }

# The window, started with its menu entry's command, runs until the time-out ends
# it (status 124), and keeps its files in the user's config folder.
exec_line="$(sed -n 's/^Exec=//p' "$TARGET/usr/share/applications/com.korvane.align.desktop")"
window_runs() {
  local status=0
  # shellcheck disable=SC2086
  as_user timeout 5 $exec_line >"$CACHE/window.log" 2>&1 || status=$?
  [ "$status" -eq 124 ] || { echo "the window ended with status $status:"; cat "$CACHE/window.log"; return 1; }
}
check "the window starts as $USER_NAME with \"$exec_line\" and runs until stopped" window_runs
config="$TARGET/home/$USER_NAME/.config/korvane-align"
files_in_config() {
  [ -f "$config/SYSTEM.INI" ] && grep -q '^UI=0' "$config/SYSTEM.INI" &&
    [ "$(stat -c %u "$config/SYSTEM.INI")" = "$uid" ] || { ls -la "$config" 2>&1; return 1; }
}
check "SYSTEM.INI is written into ~/.config/korvane-align" files_in_config
check "the installed texts are read, not copied" test ! -e "$config/UI.INI"
check "nothing is written beside the program" test -z "$(find "$TARGET/usr/bin" -name '*.INI')"
window_version() {
  local out
  out="$(as_user env -u QT_QPA_PLATFORM korvane-align --version)" && [ -n "$out" ] && echo "  $out"
}
check "korvane-align --version answers without a display" window_version

if [ -x "$TARGET/usr/bin/korvane-align-cli" ]; then
  cli_version() {
    local out
    out="$(as_user korvane-align-cli --version)" && [ -n "$out" ] && echo "  $out"
  }
  check "korvane-align-cli --version" cli_version
else
  echo "debcheck: (no korvane-align-cli in this build)"
fi

# The simulator serves a loopback port for the user.
simulator_serves() {
  local port
  port="$(as_user timeout 3 korvane-procsim --tcp 0 --quiet 2>/dev/null | sed -n 's/^tcp-port //p' | head -n 1 || true)"
  [ -n "$port" ] && [ "$port" -gt 0 ]
}
if [ -x "$TARGET/usr/bin/korvane-procsim" ]; then
  check "the simulator serves a loopback port as $USER_NAME" simulator_serves
fi

# The installed tool against the installed simulator, both run by the user, on
# 127.0.0.1 only: the model query, and slot 1 read into a settings file.
cli_drives_simulator() {
  local out="$CACHE/procsim.out" port="" sim status=0
  # A simple command in the background, so $! is the simulator's own chain
  # (chroot, env and timeout each exec the next); timeout ends it should this
  # script die first.
  "${user_env[@]}" timeout 120 korvane-procsim --tcp 0 --quiet >"$out" 2>&1 &
  sim=$!
  for _ in $(seq 100); do
    port="$(sed -n 's/^tcp-port //p' "$out" | head -n 1)"
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "the simulator gave no port:"
    cat "$out"
    status=1
  else
    local file="/home/$USER_NAME/slot1.ZLT"
    as_user korvane-align-cli --tcp "127.0.0.1:$port" info >"$CACHE/cli-info.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || ! grep -q 'Vela8' "$CACHE/cli-info.log"; then
      echo "info ended with status $status, expected 0 and the model Vela8:"
      cat "$CACHE/cli-info.log"
      status=1
    else
      sed 's/^/  /' "$CACHE/cli-info.log"
      as_user korvane-align-cli --tcp "127.0.0.1:$port" read --slot 1 -o "$file" >"$CACHE/cli-read.log" 2>&1 ||
        status=$?
      if [ "$status" -ne 0 ] || [ "$(stat -c %s "$TARGET$file" 2>/dev/null)" != 104 ] ||
        [ "$(stat -c %u "$TARGET$file")" != "$uid" ]; then
        echo "read --slot 1 ended with status $status, expected 0 and a 104-byte file of $USER_NAME:"
        cat "$CACHE/cli-read.log"
        ls -la "$TARGET$file" 2>&1
        status=1
      fi
    fi
  fi
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  return "$status"
}
if [ -x "$TARGET/usr/bin/korvane-align-cli" ] && [ -x "$TARGET/usr/bin/korvane-procsim" ]; then
  check "korvane-align-cli info and read --slot 1 against the simulator on 127.0.0.1 as $USER_NAME" \
    cli_drives_simulator
fi

cleanup
# The installed root is kept for a look when a check failed.
[ "$failed" -ne 0 ] || rm -rf "$TARGET"
echo "debcheck: done in $((SECONDS - start)) s"
echo "debcheck: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
