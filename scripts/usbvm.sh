#!/usr/bin/env bash
# A small virtual machine with a real Linux kernel, for the tests that need one:
# virtual USB HID devices (/dev/uhid), hidraw nodes and hot-plug, and emulated USB
# devices (a USB serial adapter, a mouse, a keyboard) that this machine plugs into
# the guest and pulls out again when the guest asks.
#
#   usbvm.sh prepare VMDIR                       fetch Debian's kernel and build the initramfs
#   usbvm.sh run VMDIR TAG SCRIPT [DEVICE...]    boot, run SCRIPT as root in the guest, power off
#
# DEVICE is NAME=DRIVER[,PROPERTY=VALUE...][@SOCKET]: a QEMU USB device the guest
# may have plugged in and pulled out, on the guest's xHCI controller. With @SOCKET
# its character device is a client of the Unix-domain socket SOCKET on this machine
# (a serial adapter whose far end a program here serves), connected anew at each
# plug. None is plugged in at start.
#
# Requests from the guest: the script writes a file /run/usbvm/requests/ID.req
# (written elsewhere and renamed there) holding one line, "plug NAME" or "unplug
# NAME"; this machine carries it out through QEMU's monitor and answers in
# /run/usbvm/requests/ID.answer with "ok", or "error: " and why. Both are idempotent.
# A plug is answered once QEMU has put the device on its bus, an unplug once QEMU
# has removed it; the guest's kernel sees either a moment later. Requests are
# looked for every 50 ms and carried out one at a time, in the order of their names.
#
# The guest is Debian's own kernel with a busybox initramfs. It sees this machine's
# whole file tree read-only (a 9p share) under a tmpfs overlay, so it runs the
# programs and the build tree the host built, at the same paths, and may write
# anywhere without changing the host. A second, writable share brings back the
# script's output and exit status. The guest has no network device.
#
# Everything it needs is cached in VMDIR: a second run skips the preparation.
# Exit status of `prepare`: 3 when the kernel package cannot be had. Of `run`: the
# script's own; 125 when the guest did not report one.
set -euo pipefail

die() { echo "usbvm: $*" >&2; exit 1; }
unavailable() { echo "usbvm: $*" >&2; exit 3; }

# The modules the guest loads, in this order (modprobe adds what each depends on):
# the 9p file share over virtio PCI, the overlay, HID with uhid, the xHCI USB host
# controller, USB HID (for an emulated mouse and keyboard) and the USB serial core
# with its FTDI driver. hid-generic binds the virtual devices, so that their hidraw
# nodes appear; hidraw and devtmpfs are built into Debian's kernel.
MODULES=(virtio_pci 9pnet_virtio 9p overlay hid uhid hid-generic xhci-pci usbhid usbserial ftdi_sio)
MODULE_FOLDERS=(drivers/virtio net/9p fs/9p fs/netfs fs/fscache fs/overlayfs drivers/hid/hid.ko
                drivers/hid/uhid.ko drivers/hid/hid-generic.ko drivers/usb/common/usb-common.ko
                drivers/usb/core/usbcore.ko drivers/usb/host/xhci-hcd.ko drivers/usb/host/xhci-pci.ko
                drivers/hid/usbhid/usbhid.ko drivers/usb/serial/usbserial.ko drivers/usb/serial/ftdi_sio.ko)

# The kernel package Debian's current kernel meta-package points at.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}

prepare() {
  local vm="$1"
  mkdir -p "$vm"
  local package
  package="$(kernel_package)"
  if [ -z "$package" ]; then
    apt-get update -qq >/dev/null 2>&1 || true
    package="$(kernel_package)"
  fi
  [ -n "$package" ] || unavailable "no kernel package found (apt-cache depends linux-image-amd64 names none)"

  local kernel="$vm/$package"
  # The modules are taken out again when the list of them changed.
  local folders="${MODULE_FOLDERS[*]}"
  if [ ! -f "$kernel/vmlinuz" ] || [ "$(cat "$kernel/module-folders" 2>/dev/null)" != "$folders" ]; then
    echo "usbvm: fetching $package"
    rm -rf "$kernel.tmp"
    mkdir -p "$kernel.tmp/root"
    (cd "$kernel.tmp" && apt-get download -q -o APT::Sandbox::User=root "$package" >/dev/null) ||
      unavailable "cannot download $package"
    local patterns=('./boot/vmlinuz-*')
    for f in "${MODULE_FOLDERS[@]}"; do
      if [[ "$f" == *.ko ]]; then patterns+=("./lib/modules/*/kernel/$f"); else patterns+=("./lib/modules/*/kernel/$f/*"); fi
    done
    dpkg-deb --fsys-tarfile "$kernel.tmp"/*.deb | tar -x -C "$kernel.tmp/root" --wildcards "${patterns[@]}"
    local release
    release="$(basename "$(ls -d "$kernel.tmp"/root/lib/modules/*)")"
    busybox depmod -b "$kernel.tmp/root" "$release"
    mv "$kernel.tmp"/root/boot/vmlinuz-* "$kernel.tmp/vmlinuz"
    printf '%s\n' "$folders" >"$kernel.tmp/module-folders"
    rm -f "$kernel.tmp"/*.deb
    rm -rf "$kernel"
    mv "$kernel.tmp" "$kernel"
  fi
  ln -sfn "$package" "$vm/kernel"

  # The initramfs is rebuilt when this script or busybox changed.
  local initrd="$kernel/initrd.img"
  if [ ! -f "$initrd" ] || [ "${BASH_SOURCE[0]}" -nt "$initrd" ] || [ /bin/busybox -nt "$initrd" ] ||
    [ "$kernel/module-folders" -nt "$initrd" ]; then
    echo "usbvm: building the initramfs"
    local tree="$vm/initramfs.tmp"
    rm -rf "$tree"
    mkdir -p "$tree"/{bin,dev,proc,sys,host,rw,newroot,lib}
    cp /bin/busybox "$tree/bin/busybox"
    cp -a "$kernel/root/lib/modules" "$tree/lib/"
    printf '%s\n' "${MODULES[@]}" >"$tree/modules"
    write_init >"$tree/init"
    chmod +x "$tree/init"
    (cd "$tree" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$initrd.tmp"
    mv "$initrd.tmp" "$initrd"
    rm -rf "$tree"
  fi
}

# The guest's first process: modules, shares, the overlay root, the script, power off.
write_init() {
  cat <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
ip link set lo up
fail() { echo "usbvm guest: $*"; poweroff -f; }
for m in $(cat /modules); do modprobe "$m" || fail "cannot load $m"; done
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=loose,ro host /host || fail "no host share"
mount -t tmpfs -o mode=0755 tmpfs /rw
mkdir -p /rw/upper /rw/work
mount -t overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work overlay /newroot || fail "no overlay"
# /run starts empty, so that nothing of the host's running services (a udev
# daemon's control socket, say) shows; /tmp keeps the host's files, since a build
# tree may live there, and takes the guest's writes in the overlay.
for d in proc sys dev run; do mkdir -p /newroot/$d; done
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mount -t devtmpfs devtmpfs /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t tmpfs -o mode=1777 tmpfs /newroot/dev/shm
mount -t tmpfs -o mode=0755 tmpfs /newroot/run
mkdir -p /newroot/run/usbvm
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 out /newroot/run/usbvm || fail "no output share"
echo "usbvm guest: up after $(cut -d' ' -f1 /proc/uptime) s, kernel $(uname -r)"
env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  chroot /newroot /bin/sh /run/usbvm/script </dev/console >/dev/console 2>&1
echo $? >/newroot/run/usbvm/status
sync
umount /newroot/run/usbvm
poweroff -f
EOF
}

# ---- Requests from the guest

# QEMU's monitor (QMP) on a pair of named pipes: QEMU reads commands from PIPE.in and
# writes answers and events to PIPE.out, one JSON object a line.
qmp_open() {
  exec {QMP_IN}<>"$1.in" {QMP_OUT}<>"$1.out"
  QMP_EVENTS=""
  local line
  while read -r -t 60 line <&"$QMP_OUT"; do
    [[ "$line" == *'"QMP"'* ]] && break
  done
  qmp '{"execute": "qmp_capabilities"}'
}

# qmp JSON: sends one command; its answer in QMP_ANSWER. Fails when none comes
# within 30 s. Events that come meanwhile are kept in QMP_EVENTS.
qmp() {
  printf '%s\n' "$1" >&"$QMP_IN"
  local line
  QMP_ANSWER=""
  while read -r -t 30 line <&"$QMP_OUT"; do
    case "$line" in
      *'"return"'* | *'"error"'*) QMP_ANSWER="$line"; return 0 ;;
      *'"event"'*) QMP_EVENTS+="${line// /}"$'\n' ;;
    esac
  done
  return 1
}

# hmp COMMAND-LINE: a human monitor command through QMP; fails with its output (in
# HMP_OUTPUT) when it has any: the human monitor answers a command that worked with
# nothing.
hmp() {
  local escaped="${1//\\/\\\\}"
  escaped="${escaped//\"/\\\"}"
  qmp "{\"execute\": \"human-monitor-command\", \"arguments\": {\"command-line\": \"$escaped\"}}" ||
    { HMP_OUTPUT="no answer from QEMU's monitor"; return 1; }
  HMP_OUTPUT="$QMP_ANSWER"
  [[ "${QMP_ANSWER// /}" == *'{"return":""}'* ]]
}

# device_deleted NAME: waits up to 30 s for QEMU's event that the device is gone.
device_deleted() {
  local line end=$((SECONDS + 30))
  while :; do
    [[ "$QMP_EVENTS" == *'"event":"DEVICE_DELETED"'*'"device":"'"$1"'"'* ]] && { QMP_EVENTS=""; return 0; }
    [ "$SECONDS" -lt "$end" ] || return 1
    read -r -t 1 line <&"$QMP_OUT" && [[ "$line" == *'"event"'* ]] && QMP_EVENTS+="${line// /}"$'\n'
  done
}

# usb_request ACTION NAME: plugs or unplugs one of the devices; the answer in ANSWER.
usb_request() {
  local action="$1" name="$2"
  if [ -z "$name" ] || [ -z "${DRIVER[$name]:-}" ]; then
    ANSWER="error: no USB device named '$name'"
    return
  fi
  case "$action" in
    plug)
      [ -z "${PLUGGED[$name]:-}" ] || { ANSWER=ok; return; }
      local properties="${DRIVER[$name]},id=$name,bus=xhci.0"
      if [ -n "${SOCKET[$name]:-}" ]; then
        CHARDEVS=$((CHARDEVS + 1))
        CHARDEV[$name]="$name-link$CHARDEVS"
        hmp "chardev-add socket,id=${CHARDEV[$name]},path=${SOCKET[$name]}" ||
          { ANSWER="error: chardev-add: $HMP_OUTPUT"; return; }
        properties+=",chardev=${CHARDEV[$name]}"
      fi
      hmp "device_add $properties" || { ANSWER="error: device_add: $HMP_OUTPUT"; return; }
      PLUGGED[$name]=1
      ANSWER=ok
      ;;
    unplug)
      [ -n "${PLUGGED[$name]:-}" ] || { ANSWER=ok; return; }
      hmp "device_del $name" || { ANSWER="error: device_del: $HMP_OUTPUT"; return; }
      device_deleted "$name" || { ANSWER="error: QEMU did not report $name removed"; return; }
      unset "PLUGGED[$name]"
      # The device may have taken its character device with it.
      [ -z "${CHARDEV[$name]:-}" ] || hmp "chardev-remove ${CHARDEV[$name]}" || true
      unset "CHARDEV[$name]"
      ANSWER=ok
      ;;
    *) ANSWER="error: unknown request '$action' (plug NAME, unplug NAME)" ;;
  esac
}

# serve_requests QMP-PIPE REQUESTS DEVICE...: answers the guest's requests until killed.
serve_requests() {
  set +e
  local pipe="$1" requests="$2" spec name rest
  shift 2
  declare -A DRIVER=() SOCKET=() PLUGGED=() CHARDEV=()
  CHARDEVS=0
  for spec in "$@"; do
    name="${spec%%=*}" rest="${spec#*=}"
    if [[ "$rest" == *@* ]]; then
      SOCKET[$name]="${rest#*@}"
      rest="${rest%%@*}"
    fi
    DRIVER[$name]="$rest"
  done
  qmp_open "$pipe" || { echo "usbvm: QEMU's monitor did not answer" >&2; return 1; }
  local request id action
  while :; do
    for request in "$requests"/*.req; do
      [ -e "$request" ] || continue
      id="${request%.req}" action="" name=""
      read -r action name _ <"$request"
      rm -f "$request"
      usb_request "$action" "$name"
      echo "usbvm: $action $name: $ANSWER" >&2
      printf '%s\n' "$ANSWER" >"$id.answering" && mv "$id.answering" "$id.answer"
    done
    sleep 0.05
  done
}

run() {
  local vm="$1" tag="$2" script="$3"
  shift 3
  local kernel="$vm/kernel"
  if [ ! -f "$kernel/vmlinuz" ] || [ ! -f "$kernel/initrd.img" ]; then
    die "not prepared: run '$0 prepare $vm' first"
  fi
  local out="$vm/out-$tag"
  rm -rf "$out"
  mkdir -p "$out/requests"
  cp "$script" "$out/script"
  # The monitor's pipes, and the guest's USB controller when it is to get devices.
  local pipe="$vm/qmp-$tag" usb=()
  rm -f "$pipe.in" "$pipe.out"
  mkfifo "$pipe.in" "$pipe.out"
  if (($#)); then
    usb=(-device qemu-xhci,id=xhci)
  fi
  serve_requests "$pipe" "$out/requests" "$@" &
  local server=$!
  # KVM is offered on these machines, but as a nested software form this kernel
  # hangs or aborts on: the guest runs on TCG, about 17 times slower than the host.
  local status=0
  timeout "${USBVM_TIMEOUT:-1800}" qemu-system-x86_64 \
    -accel tcg -cpu max -smp 2 -m 1024 -nographic -no-reboot -nodefaults -serial stdio \
    -nic none \
    -chardev "pipe,id=qmp,path=$pipe" -mon chardev=qmp,mode=control \
    "${usb[@]}" \
    -kernel "$kernel/vmlinuz" -initrd "$kernel/initrd.img" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1" \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$out,mount_tag=out,security_model=none" \
    </dev/null | sed -u 's/\x1b\[[0-9;?]*[a-zA-Z]//g; s/\x1bc//g' | tee "$vm/console-$tag.log" || status=$?
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$pipe.in" "$pipe.out"
  if [ ! -s "$out/status" ]; then
    echo "usbvm: the guest reported no exit status (qemu exit $status); console in $vm/console-$tag.log" >&2
    return 125
  fi
  return "$(cat "$out/status")"
}

case "${1:-}" in
  prepare) prepare "$2" ;;
  run) shift; run "$@" ;;
  *) echo "usage: $0 prepare VMDIR | run VMDIR TAG SCRIPT [NAME=DRIVER[,PROPERTY=VALUE...][@SOCKET]...]" >&2; exit 2 ;;
esac
