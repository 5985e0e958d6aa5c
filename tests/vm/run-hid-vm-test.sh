#!/usr/bin/env bash
# Runs hidapi_vm_check against uhid_board inside a Debian kernel under QEMU, where uhid and
# hidraw give the hidapi backend a real kernel HID device to find, open, read and lose.
#
# Usage: run-hid-vm-test.sh [--cache DIR] UHID_BOARD HIDAPI_VM_CHECK
#
# Installs QEMU and busybox when they are missing and keeps the kernel and its modules in the
# cache folder (default: vm-cache beside HIDAPI_VM_CHECK), so only the first run downloads.
# Exits 0 only when the check in the guest reported that everything passed.
set -euo pipefail
shopt -s inherit_errexit

readonly here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
readonly passed_marker="HIDAPI-VM-CHECK: ALL PASSED"
readonly vm_timeout_s=180
# Loaded in this order in the guest: the HID core and uhid, then virtio and 9p for the shares.
readonly guest_modules=(hid hid-generic uhid
    virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci
    netfs fscache 9pnet 9pnet_virtio 9p)

cache_dir=""
if [ "${1:-}" = "--cache" ]; then
    cache_dir="$2"
    shift 2
fi
if [ $# -ne 2 ]; then
    echo "usage: $0 [--cache DIR] UHID_BOARD HIDAPI_VM_CHECK" >&2
    exit 2
fi
uhid_board="$(realpath "$1")"
hidapi_vm_check="$(realpath "$2")"
cache_dir="$(realpath -m "${cache_dir:-$(dirname "$hidapi_vm_check")/vm-cache}")"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The package lists are refreshed only when an install or a look-up fails without them.
apt_install() {
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends)
    if ! as_root "${apt[@]}" "$@" >/dev/null; then
        as_root apt-get update -qq
        as_root "${apt[@]}" "$@" >/dev/null
    fi
}

install_missing_packages() {
    local missing=()
    for package in qemu-system-x86 busybox-static; do
        [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ] ||
            missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing ${missing[*]}"
        apt_install "${missing[@]}"
    fi
}

# The versioned kernel package behind linux-image-amd64; its name changes with Debian updates.
kernel_package_name() {
    local name
    name="$(versioned_kernel_dependency)"
    if [ -z "$name" ]; then
        as_root apt-get update -qq >&2
        name="$(versioned_kernel_dependency)"
    fi
    [ -n "$name" ] || { echo "cannot find the kernel package behind linux-image-amd64" >&2; return 1; }
    echo "$name"
}

versioned_kernel_dependency() {
    { apt-cache depends linux-image-amd64 2>/dev/null || true; } |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ && !found { print $2; found = 1 }'
}

# Downloads the kernel package (never installs it: that would pull udev and initramfs-tools into
# this machine) and keeps from it the uncompressed kernel and the guest's modules.
fetch_kernel() {
    local target="$1" package="$2"
    local unpack="$target.unpack"
    rm -rf "$target" "$unpack"
    mkdir -p "$unpack/deb" "$target/modules"
    echo "Downloading $package"
    (cd "$unpack/deb" && apt-get download -qq -o APT::Sandbox::User=root "$package")
    dpkg-deb -x "$unpack"/deb/*.deb "$unpack/root"

    # The vmlinuz is setup code followed by an xz stream; QEMU boots the decompressed ELF
    # directly, which spares the emulated CPU the decompression.
    local vmlinuz offset
    vmlinuz="$(find "$unpack/root/boot" -name 'vmlinuz-*' -print -quit)"
    offset="$(LC_ALL=C grep -obUaP '\xFD7zXZ\x00' "$vmlinuz" | cut -d: -f1 | sed -n 1p)"
    [ -n "$offset" ] || { echo "no xz stream in $vmlinuz" >&2; return 1; }
    # Through a file: xz stops reading at the end of the stream, which would fail a pipe.
    tail -c +"$((offset + 1))" "$vmlinuz" >"$unpack/kernel.xz"
    xz -dc --single-stream "$unpack/kernel.xz" >"$target/vmlinux"

    local module file
    for module in "${guest_modules[@]}"; do
        file="$(find "$unpack/root/lib/modules" -name "$module.ko*" -print -quit)"
        case "$file" in
        "") echo "$package has no module $module" >&2; return 1 ;;
        *.xz) xz -dc "$file" >"$target/modules/$module.ko" ;;
        *) cp "$file" "$target/modules/$module.ko" ;;
        esac
    done
    rm -rf "$unpack"
    touch "$target/complete"
}

# Sets `kernel` to the folder of a complete cached kernel, fetching one when there is none.
prepare_kernel() {
    local cached
    for cached in "$cache_dir"/kernel/*/complete; do
        if [ -e "$cached" ]; then
            kernel="$(dirname "$cached")"
            return
        fi
    done
    local package
    package="$(kernel_package_name)"
    kernel="$cache_dir/kernel/$package"
    fetch_kernel "$kernel" "$package"
}

build_initramfs() {
    local kernel="$1" root="$2" output="$3"
    mkdir -p "$root/bin" "$root/modules"
    cp /bin/busybox "$root/bin/busybox"
    cp "$here/guest-init.sh" "$root/init"
    cp "$kernel"/modules/*.ko "$root/modules/"
    {
        printf 'modules=%q\n' "${guest_modules[*]}"
        printf 'uhid_board=%q\n' "$uhid_board"
        printf 'hidapi_vm_check=%q\n' "$hidapi_vm_check"
    } >"$root/test.env"
    # Uncompressed: unpacking is faster than inflating on the emulated CPU.
    (cd "$root" && find . | /bin/busybox cpio -o -H newc --quiet) >"$output"
}

install_missing_packages
mkdir -p "$cache_dir"
prepare_kernel

run_dir="$(mktemp -d "$cache_dir/run.XXXXXX")"
trap 'rm -rf "$run_dir"' EXIT
mkdir -p "$run_dir/results"
build_initramfs "$kernel" "$run_dir/initramfs" "$run_dir/initramfs.cpio"

# QEMU exits 0 whatever the guest did; the verdict is the check's output in the results folder.
# KVM inside this machine is nested and far slower than plain emulation.
vm_status=0
timeout --kill-after=10 "$vm_timeout_s" qemu-system-x86_64 \
    -accel tcg -cpu max -m 1024 -nodefaults -display none -serial stdio -no-reboot \
    -kernel "$kernel/vmlinux" -initrd "$run_dir/initramfs.cpio" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$run_dir/results,mount_tag=results,security_model=none" \
    </dev/null >"$run_dir/console.log" 2>&1 || vm_status=$?

if [ -f "$run_dir/results/check.log" ]; then
    cat "$run_dir/results/check.log"
fi
if [ "$vm_status" -eq 0 ] && [ "$(cat "$run_dir/results/status" 2>/dev/null)" = "0" ] &&
    grep -qxF "$passed_marker" "$run_dir/results/check.log"; then
    exit 0
fi
echo "---- the VM failed (QEMU exit status $vm_status); its console:"
cat "$run_dir/console.log"
exit 1
