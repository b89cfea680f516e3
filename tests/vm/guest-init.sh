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

# The kernel stacks of the test bed's own programs' threads, waiting or not.
show_testbed_stacks() {
  for task in /proc/[0-9]*/task/[0-9]*; do
    case "$(cat "$task/cmdline" 2>/dev/null | tr '\0' ' ')" in
      /testbed/*) ;;
      *) continue ;;
    esac
    echo "testbed: thread ${task##*/} of $(cat "$task/comm") ($(cat "$task/wchan")):"
    cat "$task/stack"
  done
}

# A program the kernel holds does not answer signals: past the bed's limit the machine shows
# the tasks blocked in the kernel with their stacks, and those of the bed's programs, and
# restarts at once (qemu then ends), as a power-off would wait on the blocked devices. The
# kernel itself names a task blocked for 30 s on the console.
limit=$(sed -n 's/.*testbed\.limit=\([0-9]*\).*/\1/p' /proc/cmdline)
echo 30 >/proc/sys/kernel/hung_task_timeout_secs
/testbed/run &
program=$!
(
  sleep "${limit:-300}"
  echo "testbed: the program did not finish within ${limit:-300} s; the tasks the kernel holds:"
  echo w >/proc/sysrq-trigger
  dmesg | sed -n '/sysrq: Show Blocked State/,$p'
  show_testbed_stacks
  echo "testbed: exit 124"
  echo b >/proc/sysrq-trigger
) &
watchdog=$!
wait "$program"
status=$?
kill "$watchdog"
echo "testbed: exit $status"
echo "testbed: kernel log"
dmesg
poweroff -f
