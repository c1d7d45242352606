#!/usr/bin/env bash
# A small virtual machine with a real Linux kernel, for the tests that need one:
# virtual USB HID devices (/dev/uhid), hidraw nodes and hot-plug.
#
#   usbvm.sh prepare VMDIR            fetch Debian's kernel and build the initramfs
#   usbvm.sh run VMDIR TAG SCRIPT     boot, run SCRIPT as root in the guest, power off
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
# the 9p file share over virtio PCI, the overlay, and HID with uhid. hid-generic
# binds the virtual devices, so that their hidraw nodes appear; hidraw and devtmpfs
# are built into Debian's kernel.
MODULES=(virtio_pci 9pnet_virtio 9p overlay hid uhid hid-generic)
MODULE_FOLDERS=(drivers/virtio net/9p fs/9p fs/netfs fs/fscache fs/overlayfs drivers/hid/hid.ko
                drivers/hid/uhid.ko drivers/hid/hid-generic.ko)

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
  if [ ! -f "$kernel/vmlinuz" ]; then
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
    rm -f "$kernel.tmp"/*.deb
    rm -rf "$kernel"
    mv "$kernel.tmp" "$kernel"
  fi
  ln -sfn "$package" "$vm/kernel"

  # The initramfs is rebuilt when this script or busybox changed.
  local initrd="$kernel/initrd.img"
  if [ ! -f "$initrd" ] || [ "${BASH_SOURCE[0]}" -nt "$initrd" ] || [ /bin/busybox -nt "$initrd" ]; then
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

run() {
  local vm="$1" tag="$2" script="$3"
  local kernel="$vm/kernel"
  if [ ! -f "$kernel/vmlinuz" ] || [ ! -f "$kernel/initrd.img" ]; then
    die "not prepared: run '$0 prepare $vm' first"
  fi
  local out="$vm/out-$tag"
  rm -rf "$out"
  mkdir -p "$out"
  cp "$script" "$out/script"
  # KVM is offered on these machines, but as a nested software form this kernel
  # hangs or aborts on: the guest runs on TCG, about 17 times slower than the host.
  local status=0
  timeout "${USBVM_TIMEOUT:-1800}" qemu-system-x86_64 \
    -accel tcg -cpu max -smp 2 -m 1024 -nographic -no-reboot -nodefaults -serial stdio \
    -nic none \
    -kernel "$kernel/vmlinuz" -initrd "$kernel/initrd.img" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1" \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$out,mount_tag=out,security_model=none" \
    </dev/null | sed -u 's/\x1b\[[0-9;?]*[a-zA-Z]//g; s/\x1bc//g' | tee "$vm/console-$tag.log" || status=$?
  if [ ! -s "$out/status" ]; then
    echo "usbvm: the guest reported no exit status (qemu exit $status); console in $vm/console-$tag.log" >&2
    return 125
  fi
  return "$(cat "$out/status")"
}

case "${1:-}" in
  prepare) prepare "$2" ;;
  run) run "$2" "$3" "$4" ;;
  *) echo "usage: $0 prepare VMDIR | run VMDIR TAG SCRIPT" >&2; exit 2 ;;
esac
