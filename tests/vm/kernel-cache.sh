# Sourced by the kernel test bed's scripts: where Debian's kernel for the test bed is kept,
# once for every checkout on the machine. UPDATE_VM_KERNEL_DIR overrides it.
UPDATE_VM_KERNEL_DIR=${UPDATE_VM_KERNEL_DIR:-${XDG_CACHE_HOME:-${HOME:?}/.cache}/kelnor-firmware-update/vm-kernel}
# The modules the test bed loads; those they need come along.
UPDATE_VM_MODULES="dummy_hcd libcomposite usb_f_fs usblp"
