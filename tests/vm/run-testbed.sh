#!/usr/bin/env bash
# Boots Debian's kernel in QEMU from a small initramfs that holds busybox, the test bed's
# modules, the FunctionFS printer and one program under test with the shared libraries it
# needs, and runs that program inside, where the kernel's usblp driver serves the printer.
# $TESTBED_EXTRA names more programs to put beside it in /testbed, with their libraries.
# The machine's serial console comes out on standard output; the exit status is the
# program's, or 77 (skipped) for a kernel older than the bed is proven on.
#   run-testbed.sh PRINTER PROGRAM [ARGUMENT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/kernel-cache.sh"
[ $# -ge 2 ] || { echo "usage: $0 PRINTER PROGRAM [ARGUMENT...]" >&2; exit 2; }
printer=$1 program=$2
shift 2
kernel=$UPDATE_VM_KERNEL_DIR
for tool in qemu-system-x86_64 busybox cpio; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
[ -f "$kernel/vmlinuz" ] || { echo "no kernel in $kernel: run scripts/install-deps.sh" >&2; exit 1; }
version=$(cut -d ' ' -f 2 "$kernel/release")
if ! dpkg --compare-versions "$version" ge "$UPDATE_VM_OLDEST_KERNEL"; then
  echo "the kernel test bed needs Debian's kernel $UPDATE_VM_OLDEST_KERNEL or newer, not $version: skipped" >&2
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,run,testbed,lib/modules}
cp "$(command -v busybox)" "$root/bin/busybox"
cp "$kernel"/modules/* "$root/lib/modules/"
install -m 755 "$here/guest-init.sh" "$root/init"
install -m 755 "$printer" "$root/testbed/ffs_printer"
install -m 755 "$program" "$root/testbed/$(basename "$program")"
read -r -a extra <<<"${TESTBED_EXTRA:-}"
for binary in "${extra[@]}"; do
  install -m 755 "$binary" "$root/testbed/$(basename "$binary")"
done

# Every shared library the programs load, at the path the loader looks for it.
for binary in "$printer" "$program" "${extra[@]}"; do
  ldd "$binary" | grep -o '/[^ ]*' | while read -r library; do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
done

# The program's command line, quoted for the guest's shell.
quote() { printf "'%s' " "${1//\'/\'\\\'\'}"; }
{
  echo '#!/bin/sh'
  printf 'exec '
  quote "/testbed/$(basename "$program")"
  for argument in "$@"; do quote "$argument"; done
  echo
} >"$root/testbed/run"
chmod 755 "$root/testbed/run"

(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"

# TCG, whatever the host offers, unless UPDATE_VM_ACCEL=kvm asks: a /dev/kvm can belong to a
# paravirtual or nested host (kvm-pvm) that boots no stock kernel, and Debian's then hangs
# without a line on the console.
accelerator=${UPDATE_VM_ACCEL:-tcg}
# The test that had started and not ended when the machine stopped; else the program.
unfinished() {
  tr -d '\r' <"$work/serial.log" | grep -E '^\[ (RUN     |      OK|  FAILED) \] ' | tail -n 1 |
    sed -n 's/^\[ RUN      \] //p' | grep . || basename "$program"
}
# The program gets $UPDATE_VM_TEST_LIMIT s in the machine, which then shows what the kernel
# holds; the machine as a whole gets more, for booting and for that.
test_limit=${UPDATE_VM_TEST_LIMIT:-380}
limit=${UPDATE_VM_TIMEOUT:-$((test_limit + 200))}
if ! timeout "$limit" qemu-system-x86_64 -accel "$accelerator" -m 512 -nic none \
  -kernel "$kernel/vmlinuz" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 quiet panic=-1 testbed.limit=$test_limit" \
  -display none -monitor none -serial stdio -no-reboot </dev/null | tee "$work/serial.log"; then
  echo "the test bed's machine failed or did not power off within $limit s ($(unfinished))" >&2
  exit 1
fi
status=$(sed -n 's/^testbed: exit \([0-9]*\).*/\1/p' "$work/serial.log" | tail -n 1)
[ -n "$status" ] || { echo "the test bed's machine ended without the program's result" >&2; exit 1; }
if grep -q '^testbed: the program did not finish' "$work/serial.log"; then
  echo "the test bed gave up on $(unfinished) after $test_limit s:" \
    "the kernel's blocked tasks are above" >&2
fi
exit "$status"
