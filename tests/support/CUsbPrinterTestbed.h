#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

// A umockdev test bed holding USB printers as the kernel's usblp driver shows them: a USB
// device with its ids, its printer interface, the usbmisc device lpN below it and the node
// /dev/usb/lpN, whose writes and LPGETSTATUS requests this object answers. The process
// must run under umockdev-wrapper.
class CUsbPrinterTestbed {
public:
    CUsbPrinterTestbed();
    ~CUsbPrinterTestbed();
    CUsbPrinterTestbed(const CUsbPrinterTestbed&) = delete;
    CUsbPrinterTestbed& operator=(const CUsbPrinterTestbed&) = delete;

    // A printer on a port of the root hub. Ids are sysfs text, e.g. "04b8".
    void AddPrinter(unsigned number, const std::string& vendorId, const std::string& productId);
    // A printer on a port of a hub, whose lpN sits right in the interface's folder as with
    // older kernels: one level fewer and one USB device with ids more above it.
    void AddPrinterBehindHub(unsigned number, const std::string& vendorId,
                             const std::string& productId);
    // Another kind of usbmisc device, such as "hiddev0".
    void AddOtherUsbmiscDevice(const std::string& name);

    // The int that LPGETSTATUS hands back, as the kernel fills it.
    void SetStatusValue(unsigned number, int value);
    // Status requests fail with this errno; 0 for none.
    void SetStatusError(unsigned number, int error);
    // The most bytes one write takes.
    void SetMostPerWrite(unsigned number, size_t most);
    // Another program has the node open: opening it fails with EBUSY. Like DenyAccess, it
    // makes the calling thread act as an ordinary user while the bed exists: root's
    // overrides would open a held or forbidden node.
    void HoldElsewhere(unsigned number);
    // The node's permissions shut this user out: opening it fails with EACCES.
    void DenyAccess(unsigned number);
    // The printer leaves the bus; what was opened on it fails with ENODEV.
    void Unplug(unsigned number);

    std::vector<uint8_t> Received(unsigned number) const;
    std::vector<size_t> WriteSizes(unsigned number) const;
    // The ioctl requests the node was sent.
    std::vector<unsigned long> Requests(unsigned number) const;

private:
    struct Printer;

    void AddPrinterAt(unsigned number, const std::string& usbDevice,
                      const std::string& interfaceFolder);
    std::string AddUsbDevice(const std::string& parent, const std::string& name,
                             const std::string& vendorId, const std::string& productId);
    std::string NodeFile(unsigned number) const;
    void ActAsOrdinaryUser();
    Printer& PrinterAt(unsigned number) const;
    template <typename F> void Change(unsigned number, F change);
    template <typename F> auto Look(unsigned number, F look) const;

    UMockdevTestbed* m_testbed;
    std::string m_root;
    std::map<unsigned, std::unique_ptr<Printer>> m_printers;
    std::vector<int> m_heldTerminals;
    struct Capabilities;
    std::unique_ptr<Capabilities> m_savedCapabilities;
};
