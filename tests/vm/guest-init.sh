#!/bin/busybox sh
# The first process of the test VM. Loads the HID and 9p modules, mounts the host's root
# (read-only) and the results folder, runs the check in the host's root so that the host's
# binaries and libraries work unchanged, leaves its output and exit status in the results
# folder and powers the VM off.

/bin/busybox mkdir -p /proc /sys /dev /sbin /usr/bin /usr/sbin /host /results
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

# Written by the driver script: $modules, $uhid_board, $hidapi_vm_check.
. /test.env

# No modules.dep and no kmod here, so the list comes in dependency order.
for module in $modules; do
    insmod "/modules/$module.ko" || echo "guest: cannot load $module"
done

mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,ro hostroot /host
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results /results
mount -t proc proc /host/proc
mount -t sysfs sysfs /host/sys
mount -t devtmpfs devtmpfs /host/dev
# The host's root is read-only here; Qt and the program's log files need a writable folder.
# It goes over /run, not /tmp: the build under test may itself live below /tmp.
mount -t tmpfs tmpfs /host/run
mkdir -m 700 /host/run/runtime

chroot /host /usr/bin/env -i PATH=/usr/bin:/bin HOME=/run TMPDIR=/run \
    XDG_RUNTIME_DIR=/run/runtime QT_QPA_PLATFORM=offscreen \
    "$hidapi_vm_check" "$uhid_board" >/results/check.log 2>&1
echo $? >/results/status
cat /results/check.log

poweroff -f
