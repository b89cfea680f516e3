#!/bin/busybox sh
# The first process of the kernel test bed's machine: loads the USB modules, puts a printer
# written on FunctionFS on the dummy USB controller, waits for the kernel's usblp driver to
# bind it, runs /testbed/run (the program under test) and powers off. Its lines and the
# kernel's come back on the serial console.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

fail() {
  echo "testbed: $*"
  echo "testbed: exit 125"
  poweroff -f
}

# Waits up to 10 s for a file to appear.
await() {
  for _ in $(seq 100); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

for module in $(cat /lib/modules/load); do
  insmod "/lib/modules/$module" || fail "cannot load $module"
done

mount -t configfs configfs /sys/kernel/config
export TESTBED_GADGET=/sys/kernel/config/usb_gadget/printer
export TESTBED_PRINTER_SOCKET=/run/printer.socket
export TESTBED_PRINTER_RECORD=/run/printer.record
mkdir -p /run "$TESTBED_GADGET"
cd "$TESTBED_GADGET" || fail "no configfs gadget"
echo 0x0525 >idVendor
echo 0xa4a8 >idProduct
echo 0x0200 >bcdUSB
mkdir strings/0x409
echo Brevix >strings/0x409/manufacturer
echo "Test printer" >strings/0x409/product
echo 0001 >strings/0x409/serialnumber
mkdir configs/c.1 functions/ffs.printer
ln -s functions/ffs.printer configs/c.1/
mkdir /dev/ffs-printer
mount -t functionfs printer /dev/ffs-printer || fail "cannot mount FunctionFS"
cd /

/testbed/ffs_printer /dev/ffs-printer "$TESTBED_PRINTER_SOCKET" "$TESTBED_PRINTER_RECORD" &
await "$TESTBED_PRINTER_SOCKET" || fail "the printer did not start"
ls /sys/class/udc >"$TESTBED_GADGET/UDC"
await /dev/usb/lp0 || fail "usblp made no /dev/usb/lp0"
echo "testbed: usblp bound the printer, device id '$(cat /sys/class/usbmisc/lp0/device/ieee1284_id)'"

/testbed/run
echo "testbed: exit $?"
echo "testbed: kernel log"
dmesg
poweroff -f
