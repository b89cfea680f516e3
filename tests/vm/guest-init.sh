#!/bin/busybox sh
# The first process of the kernel test bed's machine: loads the USB modules, makes two
# printers written on FunctionFS, puts the first on the first dummy USB controller, waits for
# the kernel's usblp driver to bind it, runs /testbed/run (the program under test) and powers
# off. The second printer waits unplugged beside its own controller, for the cases that need
# two. The machine's lines and the kernel's come back on the serial console.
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

# Two dummy controllers, each a device side (dummy_udc.N) with a host bus of its own
# (dummy_hcd.N): one printer on each.
for module in $(cat /lib/modules/load); do
  case "$module" in
    dummy_hcd.ko) parameters=num=2 ;;
    *) parameters= ;;
  esac
  insmod "/lib/modules/$module" $parameters || fail "cannot load $module $parameters"
done

mount -t configfs configfs /sys/kernel/config
mkdir -p /run

# A gadget NAME with the serial number SERIAL, its one function a printer on FunctionFS that
# takes its orders on /run/NAME.socket and records what it receives in /run/NAME.record.
make_printer() {
  gadget=/sys/kernel/config/usb_gadget/$1
  mkdir -p "$gadget"
  cd "$gadget" || fail "no configfs gadget $1"
  echo 0x0525 >idVendor
  echo 0xa4a8 >idProduct
  echo 0x0200 >bcdUSB
  mkdir strings/0x409
  echo Brevix >strings/0x409/manufacturer
  echo "Test printer" >strings/0x409/product
  echo "$2" >strings/0x409/serialnumber
  mkdir configs/c.1 "functions/ffs.$1"
  ln -s "functions/ffs.$1" configs/c.1/
  mkdir "/dev/ffs-$1"
  mount -t functionfs "$1" "/dev/ffs-$1" || fail "cannot mount FunctionFS for $1"
  cd /
  /testbed/ffs_printer "/dev/ffs-$1" "/run/$1.socket" "/run/$1.record" &
  await "/run/$1.socket" || fail "the printer $1 did not start"
}

export TESTBED_GADGET=/sys/kernel/config/usb_gadget/printer
export TESTBED_CONTROLLER=dummy_udc.0
export TESTBED_HOST_CONTROLLER=/sys/devices/platform/dummy_hcd.0
export TESTBED_PRINTER_SOCKET=/run/printer.socket
export TESTBED_PRINTER_RECORD=/run/printer.record
export TESTBED_SECOND_GADGET=/sys/kernel/config/usb_gadget/printer2
export TESTBED_SECOND_CONTROLLER=dummy_udc.1
export TESTBED_SECOND_HOST_CONTROLLER=/sys/devices/platform/dummy_hcd.1
export TESTBED_SECOND_PRINTER_SOCKET=/run/printer2.socket
export TESTBED_SECOND_PRINTER_RECORD=/run/printer2.record
for controller in "$TESTBED_HOST_CONTROLLER" "$TESTBED_SECOND_HOST_CONTROLLER"; do
  [ -d "$controller" ] || fail "dummy_hcd made no $controller: $(ls /sys/class/udc)"
done
make_printer printer 0001
make_printer printer2 0002

echo "$TESTBED_CONTROLLER" >"$TESTBED_GADGET/UDC" || fail "cannot bind the printer"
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
