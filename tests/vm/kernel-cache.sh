# Sourced by the kernel test bed's scripts: where Debian's kernel for the test bed is kept,
# once for every checkout on the machine. UPDATE_VM_KERNEL_VERSION picks one version of Debian's
# linux-image-amd64 (for example 6.1.176-1), kept in a folder of its own; without it the bed
# takes the newest. UPDATE_VM_KERNEL_DIR overrides the folder.
UPDATE_VM_KERNEL_VERSION=${UPDATE_VM_KERNEL_VERSION:-}
UPDATE_VM_KERNEL_DIR=${UPDATE_VM_KERNEL_DIR:-${XDG_CACHE_HOME:-${HOME:?}/.cache}/kelnor-firmware-update/vm-kernel${UPDATE_VM_KERNEL_VERSION:+-$UPDATE_VM_KERNEL_VERSION}}
# The modules the test bed loads; those they need come along.
UPDATE_VM_MODULES="dummy_hcd libcomposite usb_f_fs usblp"
# The oldest of Debian's kernels (linux-image-amd64's version) the test bed is proven on.
UPDATE_VM_OLDEST_KERNEL=6.1.176-1
