#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

// A umockdev test bed holding USB printers as the kernel's usblp driver shows them: a USB
// device with its ids, its printer interface, the usbmisc device lpN below it and the node
// /dev/usb/lpN, whose writes and LPGETSTATUS requests this object answers. A write returns
// once its transfers have completed, going on after a short one; a transfer can fail after
// it was accepted, or wait until the printer takes data again. The process must run under
// umockdev-wrapper, whose write keeps signals blocked while it waits: the bed looks for the
// signal of the program's thread alarm (CThreadAlarm) pending in this process and ends the
// waiting write with EINTR, as usblp's wait does, leaving its transfer running until the
// printer takes it or the node is closed.
class CUsbPrinterTestbed {
public:
    CUsbPrinterTestbed();
    ~CUsbPrinterTestbed();
    CUsbPrinterTestbed(const CUsbPrinterTestbed&) = delete;
    CUsbPrinterTestbed& operator=(const CUsbPrinterTestbed&) = delete;

    // A printer on a port of the root hub. Ids are sysfs text, e.g. "04b8". The serial number
    // the USB device gives is there as the printer appears, as the kernel shows it; none when
    // empty.
    void AddPrinter(unsigned number, const std::string& vendorId, const std::string& productId,
                    const std::string& serialNumber = {});
    // A printer on a port of a hub, whose lpN sits right in the interface's folder as with
    // older kernels: one level fewer and one USB device with ids more above it.
    void AddPrinterBehindHub(unsigned number, const std::string& vendorId,
                             const std::string& productId);
    // Another kind of usbmisc device, such as "hiddev0".
    void AddOtherUsbmiscDevice(const std::string& name);

    // The IEEE 1284 device id that usblp read from the printer, as its interface shows it.
    void SetDeviceId(unsigned number, const std::string& deviceId);
    // The int that LPGETSTATUS hands back, as the kernel fills it.
    void SetStatusValue(unsigned number, int value);
    // Status requests fail with this errno; 0 for none.
    void SetStatusError(unsigned number, int error);
    // The most bytes one transfer takes.
    void SetMostPerTransfer(unsigned number, size_t most);
    // The transfer with this number (from 1) is accepted and then fails; none of it is taken.
    void FailTransfer(unsigned number, size_t transfer);
    // While not taking data, transfers wait; then the waiting one completes.
    void TakeData(unsigned number, bool take);
    // Writes waiting for their transfer, and transfers left running by an interrupted write.
    size_t WritesWaiting(unsigned number) const;
    bool IsTransferLeftRunning(unsigned number) const;
    // Descriptors of this process open on the node.
    size_t OpenClients(unsigned number) const;
    // Another program has the node open: opening it fails with EBUSY. Like DenyAccess, it
    // makes the calling thread act as an ordinary user while the bed exists: root's
    // overrides would open a held or forbidden node.
    void HoldElsewhere(unsigned number);
    // The node's permissions shut this user out: opening it fails with EACCES.
    void DenyAccess(unsigned number);
    // The printer leaves the bus: a waiting transfer fails (EIO), and what was opened on it
    // fails with ENODEV from then on.
    void Unplug(unsigned number);

    std::vector<uint8_t> Received(unsigned number) const;
    // The count each write was given.
    std::vector<size_t> WriteSizes(unsigned number) const;
    // What each transfer that completed took.
    std::vector<size_t> TransferSizes(unsigned number) const;
    // The ioctl requests the node was sent.
    std::vector<unsigned long> Requests(unsigned number) const;

private:
    struct Printer;

    void AddPrinterAt(unsigned number, const std::string& usbDevice,
                      const std::string& interfaceFolder);
    std::string AddUsbDevice(const std::string& parent, const std::string& name,
                             const std::string& vendorId, const std::string& productId,
                             const std::string& serialNumber = {});
    std::string NodeFile(unsigned number) const;
    void ActAsOrdinaryUser();
    void WatchAlarms();
    bool AnyWriteWaits() const;
    void DropTransfersOfClosedNodes();
    void InterruptWaitingWrites();
    Printer& PrinterAt(unsigned number) const;
    template <typename F> void Change(unsigned number, F change);
    template <typename F> auto Look(unsigned number, F look) const;

    UMockdevTestbed* m_testbed;
    std::string m_root;
    std::map<unsigned, std::unique_ptr<Printer>> m_printers;
    std::vector<int> m_heldTerminals;
    static constexpr auto kAlarmLook = std::chrono::milliseconds(2);
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_bWatchEnding = false;
    std::unique_ptr<std::thread> m_alarmWatch;
    struct Capabilities;
    std::unique_ptr<Capabilities> m_savedCapabilities;
};
