/*
 * Stands in for the usblp kernel driver: umockdev hands the writes and ioctls on a node to that
 * printer's record, which answers at once or keeps the client and answers later. A write is cut
 * into transfers; while the printer takes no data, one transfer stays in `running` and later
 * writes line up in `queued`. The umockdev worker, the test and the alarm watch thread all reach
 * this state, so it is read and changed under the printer's own mutex. Where both locks are
 * needed, the watch mutex is taken before a printer's.
 */
#include "CUsbPrinterTestbed.h"

#include "platform/CThreadAlarm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <linux/lp.h>
#include <mutex>
#include <optional>
#include <pty.h>
#include <set>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <umockdev.h>
#include <unistd.h>

namespace {

// The sysfs path at which the constructor's add_device call puts the hub. Later devices name it as
// their parent, so both spellings must stay in step.
constexpr char kRootHub[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1";
constexpr char kPrinterClass[] = "07";
// The overrides that let root open any node, held or not.
constexpr unsigned kRootOverrides[] = {CAP_SYS_ADMIN, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

// Takes over a string that GLib allocated and frees it after copying; null becomes an empty
// string.
std::string Owned(gchar* text) {
    std::string value = text ? text : "";
    g_free(text);
    return value;
}

} // namespace

// What one printer's node answers; the test bed's worker thread answers, the test reads.
struct CUsbPrinterTestbed::Printer {
    using Client = std::shared_ptr<UMockdevIoctlClient>;
    // A write and its transfer under way: `chunk` bytes from `written` on, transfer number
    // `transfer`. Once a signal has ended the write, the transfer is left running alone.
    struct Write {
        // Holds a reference, so that the client outlives the signal handler until the write is
        // answered.
        Client client;
        // Set with the one answer the client gets. A write in `running` may already be answered:
        // then its transfer alone is left.
        bool answered = false;
        std::vector<uint8_t> bytes;
        size_t written = 0;
        size_t transfer = 0;
        size_t chunk = 0;
    };

    // The path as the program under test opens it, such as /dev/usb/lp0; NodeFile() puts the bed's
    // root before it.
    std::string node;
    std::string syspaths[2]; // its lpN, then its USB device: removed in this order
    // The printer interface that usblp serves, which carries the device id.
    std::string interface;
    // An owned reference, released in the destructor after the node is detached.
    UMockdevIoctlBase* handler = nullptr;
    // Begin() and Ioctl() lock this themselves; the other methods that touch the record expect the
    // caller to hold it. It is not recursive, so a callback given to Change() or Look() must not
    // lock it again.
    mutable std::mutex mutex;
    int statusValue = 0x98;
    int statusError = 0;
    // By default a write goes out as one transfer. It must be above 0, since a chunk of 0 bytes
    // would never move `written` forward.
    size_t mostPerTransfer = SIZE_MAX;
    std::set<size_t> failingTransfers;
    // Numbers transfers over the printer's whole life, not per write, and counts failed ones too.
    // A number never comes back, so an entry in `failingTransfers` strikes at most once.
    size_t transfers = 0;
    bool takesData = true;
    bool gone = false;
    // The transfer waiting for the printer, and the writes that wait for it to end first.
    std::optional<Write> running;
    // A write lands here only while `running` is filled, and has no transfer number yet.
    std::deque<Write> queued;
    std::vector<uint8_t> received;
    std::vector<size_t> writeSizes;
    std::vector<size_t> transferSizes;
    std::vector<unsigned long> requests;

    // TRUE tells umockdev that the request is handled, though the answer may come much later
    // through the client that Begin() keeps.
    static gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        static_cast<Printer*>(self)->Begin(client);
        return TRUE;
    }
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        static_cast<Printer*>(self)->Ioctl(client);
        return TRUE;
    }
    void Begin(UMockdevIoctlClient* client) {
        const UMockdevIoctlData* data = umockdev_ioctl_client_get_arg(client);
        const std::lock_guard lock(mutex);
        // Noted before the check for an unplugged printer, so writes that fail with ENODEV are
        // listed as well.
        writeSizes.push_back(data->data_len);
        if (gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return;
        }
        // The bytes are copied because the write may have to wait long after this handler has
        // returned.
        Write write{Client(static_cast<UMockdevIoctlClient*>(g_object_ref(client)), g_object_unref),
                    false, std::vector<uint8_t>(data->data, data->data + data->data_len)};
        // Even a transfer whose own write was interrupted holds back the next write, which keeps
        // the data in order.
        if (running) {
            queued.push_back(std::move(write));
            return;
        }
        Continue(std::move(write));
    }

    // As usblp_write: one transfer after another until all is taken; a failure after some
    // were taken returns what was.
    void Continue(Write write) {
        // With at most 4096 bytes per transfer, a write of 10000 goes out as 4096, 4096 and 1808
        // and is answered with 10000. An empty write skips the loop and is answered with 0.
        while (write.written < write.bytes.size()) {
            write.transfer = ++transfers;
            write.chunk = std::min(write.bytes.size() - write.written, mostPerTransfer);
            // The transfer already has its number and chunk when it is parked. No answer is given,
            // so the program's write stays blocked.
            if (!takesData) {
                running = std::move(write);
                return;
            }
            // Complete() has already answered the write when it returns false.
            if (!Complete(write)) {
                return;
            }
        }
        Answer(write, static_cast<glong>(write.written), 0);
    }

    // Ends one transfer. If the second transfer of 4096 fails, the write returns 4096 without an
    // error; if the first fails, it returns -1 with EIO. The failed chunk does not reach
    // `received`.
    bool Complete(Write& write) {
        if (failingTransfers.count(write.transfer)) {
            Answer(write, write.written ? static_cast<glong>(write.written) : -1,
                   write.written ? 0 : EIO);
            return false;
        }
        const auto first = write.bytes.begin() + static_cast<ptrdiff_t>(write.written);
        received.insert(received.end(), first, first + static_cast<ptrdiff_t>(write.chunk));
        transferSizes.push_back(write.chunk);
        write.written += write.chunk;
        return true;
    }

    // Does nothing for a write that was already answered: a transfer left running by a signal can
    // still complete or fail, but its client must not be completed twice.
    static void Answer(Write& write, glong result, int error) {
        if (!write.answered) {
            umockdev_ioctl_client_complete(write.client.get(), result, error);
            write.answered = true;
        }
    }

    // The printer takes the waiting transfer; a write still waiting goes on, and the writes
    // queued behind it follow.
    void TakeWaiting() {
        if (running) {
            Write write = std::move(*running);
            // A moved-from optional still holds a value; without the reset the loop below would
            // take the transfer for a running one.
            running.reset();
            // For an answered write only the parked chunk arrives. If 10000 bytes were interrupted
            // in the second transfer of 4096, the program was told 4096, the printer ends up with
            // 8192, and the last 1808 are not sent.
            if (Complete(write) && !write.answered) {
                Continue(std::move(write));
            }
        }
        // Needs `takesData` set beforehand, or the first queued write would be parked again and
        // end the loop.
        while (!running && !queued.empty()) {
            Write write = std::move(queued.front());
            queued.pop_front();
            Continue(std::move(write));
        }
    }

    // usblp's wait returns EINTR: the transfer goes on running without its write.
    void Interrupt() {
        // After earlier chunks the write returns their count instead of EINTR. `running` stays
        // filled, which is what IsTransferLeftRunning() reports.
        if (running && !running->answered) {
            Answer(*running, running->written ? static_cast<glong>(running->written) : -1,
                   running->written ? 0 : EINTR);
        }
        // No transfer of these writes has begun, so nothing of them is left behind.
        for (Write& write : queued) {
            Answer(write, -1, EINTR);
        }
        queued.clear();
    }

    // A running transfer that was already answered is simply dropped. Queued writes get the same
    // ENODEV that Begin() gives to writes arriving from now on.
    void Unplugged() {
        gone = true;
        if (running) {
            Answer(*running, running->written ? static_cast<glong>(running->written) : -1,
                   running->written ? 0 : EIO);
            running.reset();
        }
        for (Write& write : queued) {
            Answer(write, -1, ENODEV);
        }
        queued.clear();
    }

    void Ioctl(UMockdevIoctlClient* client) {
        const std::lock_guard lock(mutex);
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        requests.push_back(request);
        // The order matters: an unplugged printer answers ENODEV to whatever is asked, and the
        // status error set by the test applies to LPGETSTATUS alone.
        const int error = gone ? ENODEV : request != LPGETSTATUS ? ENOTTY : statusError;
        if (error) {
            umockdev_ioctl_client_complete(client, -1, error);
            return;
        }
        // Follows the pointer in the ioctl's argument to the caller's int and gives a local copy
        // of it. Completing the client writes the copy back, so it must be filled first.
        UMockdevIoctlData* value = umockdev_ioctl_data_resolve(
            umockdev_ioctl_client_get_arg(client), 0, sizeof(int), nullptr);
        if (!value) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        std::memcpy(value->data, &statusValue, sizeof(int));
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(value);
    }
};

namespace {

// Whether a thread of this process has the alarm signal pending: umockdev's write keeps
// signals blocked while it waits for the answer, so the signal stays pending, as usblp's
// wait finds it (signal_pending()).
bool IsAlarmPending() {
    // Signal n is bit n - 1 of the mask: signal 10 would be 0x200.
    const uint64_t bit = uint64_t{1} << (CThreadAlarm::Signal() - 1);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end during the walk; its file then yields no lines and it is passed over.
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // The field is hexadecimal and belongs to one thread. The tab after the seven
            // characters of the name is skipped by stoull.
            if (line.rfind("SigPnd:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Throws std::out_of_range for a number that was never added, as PrinterAt() does.
template <typename F> void CUsbPrinterTestbed::Change(unsigned number, F change) {
    Printer& printer = PrinterAt(number);
    const std::lock_guard lock(printer.mutex);
    change(printer);
}

// `auto` returns by value, so the caller gets a copy made under the lock, not a reference into the
// record.
template <typename F> auto CUsbPrinterTestbed::Look(unsigned number, F look) const {
    const Printer& printer = PrinterAt(number);
    const std::lock_guard lock(printer.mutex);
    return look(printer);
}

// The kernel keeps capabilities per thread, and pid 0 in the header means the calling one. Version
// 3 spreads the set over two 32-bit words.
struct CUsbPrinterTestbed::Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    void Get() { syscall(SYS_capget, &header, data); }
    void Set() { syscall(SYS_capset, &header, data); }
};

CUsbPrinterTestbed::CUsbPrinterTestbed()
    : m_testbed(umockdev_testbed_new()), m_root(Owned(umockdev_testbed_get_root_dir(m_testbed))) {
    if (!umockdev_in_mock_environment()) {
        throw std::runtime_error("run under umockdev-wrapper");
    }
    g_free(umockdev_testbed_add_device(m_testbed, "usb", "pci0000:00/0000:00:14.0/usb1", nullptr,
                                       "idVendor", "1d6b", "idProduct", "0002", nullptr, "DEVTYPE",
                                       "usb_device", nullptr));
    // Comes last, since the thread it starts uses the members set up before.
    WatchAlarms();
}

// Looks for a pending alarm while a write waits, as often as usblp's wait would see it.
void CUsbPrinterTestbed::WatchAlarms() {
    m_alarmWatch = std::make_unique<std::thread>([this] {
        std::unique_lock lock(m_watchMutex);
        // Times out every kAlarmLook and returns true only when the bed is ending. The body runs
        // with m_watchMutex held, which keeps AddPrinterAt() from changing the map during the
        // walk.
        while (!m_watchWake.wait_for(lock, kAlarmLook, [this] { return m_bWatchEnding; })) {
            // An alarm that is pending while no write waits is left alone.
            if (AnyWriteWaits() && IsAlarmPending()) {
                InterruptWaitingWrites();
            }
            DropTransfersOfClosedNodes();
        }
    });
}

bool CUsbPrinterTestbed::AnyWriteWaits() const {
    for (const auto& [number, printer] : m_printers) {
        if (WritesWaiting(number)) {
            return true;
        }
    }
    return false;
}

// The pending signal is not matched to the thread that writes, so the waiting writes of all
// printers end together.
void CUsbPrinterTestbed::InterruptWaitingWrites() {
    for (auto& [number, printer] : m_printers) {
        const std::lock_guard lock(printer->mutex);
        printer->Interrupt();
    }
}

void CUsbPrinterTestbed::ActAsOrdinaryUser() {
    // A second call must not save again: it would store the reduced set, and the destructor could
    // not restore the first one.
    if (m_savedCapabilities) {
        return;
    }
    m_savedCapabilities = std::make_unique<Capabilities>();
    m_savedCapabilities->Get();
    Capabilities user = *m_savedCapabilities;
    for (const unsigned capability : kRootOverrides) {
        // Only the effective bit is cleared. The permitted one stays, which lets the same thread
        // raise the capability again in the destructor.
        user.data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    }
    user.Set();
}

CUsbPrinterTestbed::~CUsbPrinterTestbed() {
    {
        // The flag is set under the mutex so that the watch thread cannot miss it between its
        // check and its wait. The thread must have ended before the printers it walks are freed.
        const std::lock_guard lock(m_watchMutex);
        m_bWatchEnding = true;
    }
    m_watchWake.notify_all();
    m_alarmWatch->join();
    if (m_savedCapabilities) {
        m_savedCapabilities->Set();
    }
    for (const int terminal : m_heldTerminals) {
        close(terminal);
    }
    for (auto& [number, printer] : m_printers) {
        // The handler's signals carry a bare pointer to the Printer, so the node is detached while
        // the record still exists; m_printers is freed after this body.
        umockdev_testbed_detach_ioctl(m_testbed, printer->node.c_str(), nullptr);
        g_object_unref(printer->handler);
    }
    g_object_unref(m_testbed);
}

// With all its attributes at once: a program that lists the bus in between must not find the
// device without them.
std::string CUsbPrinterTestbed::AddUsbDevice(const std::string& parent, const std::string& name,
                                             const std::string& vendorId,
                                             const std::string& productId,
                                             const std::string& serialNumber) {
    // The list borrows the parameters' characters, which live until the call below returns, and
    // ends with a null.
    std::vector<const gchar*> attributes = {"idVendor", vendorId.c_str(), "idProduct",
                                            productId.c_str()};
    if (!serialNumber.empty()) {
        attributes.insert(attributes.end(), {"serial", serialNumber.c_str()});
    }
    attributes.push_back(nullptr);
    const gchar* properties[] = {"DEVTYPE", "usb_device", nullptr};
    return Owned(umockdev_testbed_add_devicev(m_testbed, "usb", name.c_str(), parent.c_str(),
                                              const_cast<gchar**>(attributes.data()),
                                              const_cast<gchar**>(properties)));
}

void CUsbPrinterTestbed::AddPrinter(unsigned number, const std::string& vendorId,
                                    const std::string& productId, const std::string& serialNumber) {
    // Number 0 sits on port 1-1, number 1 on 1-2, so printers do not share a port.
    const std::string port = "1-" + std::to_string(number + 1);
    AddPrinterAt(number, AddUsbDevice(kRootHub, port, vendorId, productId, serialNumber),
                 "usbmisc/");
}

void CUsbPrinterTestbed::AddPrinterBehindHub(unsigned number, const std::string& vendorId,
                                             const std::string& productId) {
    // For number 0 the hub takes 1-1 and the printer becomes 1-1.1.
    const std::string port = "1-" + std::to_string(number + 1);
    const std::string hub = AddUsbDevice(kRootHub, port, "05e3", "0608");
    AddPrinterAt(number, AddUsbDevice(hub, port + ".1", vendorId, productId), "");
}

void CUsbPrinterTestbed::AddPrinterAt(unsigned number, const std::string& usbDevice,
                                      const std::string& interfaceFolder) {
    const std::string name = "lp" + std::to_string(number);
    // The interface is named after the last part of the device's path: .../usb1/1-1 gives 1-1:1.0.
    const std::string interface = Owned(umockdev_testbed_add_device(
        m_testbed, "usb", (usbDevice.substr(usbDevice.rfind('/') + 1) + ":1.0").c_str(),
        usbDevice.c_str(), "bInterfaceClass", kPrinterClass, nullptr, "DEVTYPE", "usb_interface",
        nullptr));
    auto printer = std::make_unique<Printer>();
    printer->node = "/dev/usb/" + name;
    printer->syspaths[0] = Owned(umockdev_testbed_add_device(
        m_testbed, "usbmisc", (interfaceFolder + name).c_str(), interface.c_str(), "dev",
        ("180:" + std::to_string(number)).c_str(), nullptr, "DEVNAME", printer->node.c_str(),
        nullptr));
    printer->syspaths[1] = usbDevice;
    printer->interface = interface;
    // As the kernel links a class device to the device it belongs to; relative, so that it
    // stays inside the bed.
    const std::filesystem::path lp = m_root + printer->syspaths[0];
    // The link leads to "../.." when lpN lies in a usbmisc folder and to ".." when it sits right
    // in the interface's.
    std::filesystem::create_directory_symlink(std::filesystem::relative(m_root + interface, lp),
                                              lp / "device");
    // From the second printer on the folders exist, and the failure of mkdir is ignored.
    mkdir((m_root + "/dev").c_str(), 0755);
    mkdir((m_root + "/dev/usb").c_str(), 0755);
    // Leaves an empty file in the node's place, which DenyAccess() can chmod and HoldElsewhere()
    // can replace.
    close(open((m_root + printer->node).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660));
    printer->handler = umockdev_ioctl_base_new();
    // The bare pointer stays valid when the unique_ptr moves into the map, as the Printer itself
    // does not move.
    g_signal_connect(printer->handler, "handle-write", G_CALLBACK(Printer::OnWrite), printer.get());
    g_signal_connect(printer->handler, "handle-ioctl", G_CALLBACK(Printer::OnIoctl), printer.get());
    umockdev_testbed_attach_ioctl(m_testbed, printer->node.c_str(), printer->handler, nullptr);
    const std::lock_guard lock(m_watchMutex);
    m_printers[number] = std::move(printer);
}

// Gets sysfs entries but no Printer record, so the methods that take a number do not reach it.
// Port and device number are fixed, which leaves room for one such device per bed.
void CUsbPrinterTestbed::AddOtherUsbmiscDevice(const std::string& name) {
    const std::string device = AddUsbDevice(kRootHub, "1-99", "046d", "c52b");
    const std::string interface = Owned(
        umockdev_testbed_add_device(m_testbed, "usb", "1-99:1.0", device.c_str(), "bInterfaceClass",
                                    "03", nullptr, "DEVTYPE", "usb_interface", nullptr));
    g_free(umockdev_testbed_add_device(m_testbed, "usbmisc", ("usbmisc/" + name).c_str(),
                                       interface.c_str(), "dev", "180:96", nullptr, "DEVNAME",
                                       ("/dev/usb/" + name).c_str(), nullptr));
}

CUsbPrinterTestbed::Printer& CUsbPrinterTestbed::PrinterAt(unsigned number) const {
    return *m_printers.at(number);
}

std::string CUsbPrinterTestbed::NodeFile(unsigned number) const {
    return m_root + PrinterAt(number).node;
}

void CUsbPrinterTestbed::SetDeviceId(unsigned number, const std::string& deviceId) {
    umockdev_testbed_set_attribute(m_testbed, PrinterAt(number).interface.c_str(), "ieee1284_id",
                                   deviceId.c_str());
}

void CUsbPrinterTestbed::SetStatusValue(unsigned number, int value) {
    Change(number, [&](Printer& p) { p.statusValue = value; });
}

void CUsbPrinterTestbed::SetStatusError(unsigned number, int error) {
    Change(number, [&](Printer& p) { p.statusError = error; });
}

// Holds from the next transfer on; one that is already waiting keeps its chunk.
void CUsbPrinterTestbed::SetMostPerTransfer(unsigned number, size_t most) {
    Change(number, [&](Printer& p) { p.mostPerTransfer = most; });
}

// Checked when a transfer completes, so one that is already waiting can still be made to fail.
void CUsbPrinterTestbed::FailTransfer(unsigned number, size_t transfer) {
    Change(number, [&](Printer& p) { p.failingTransfers.insert(transfer); });
}

void CUsbPrinterTestbed::TakeData(unsigned number, bool take) {
    // Must come first, or data whose descriptor is already closed would still be delivered below.
    DropTransfersOfClosedNodes();
    Change(number, [&](Printer& p) {
        p.takesData = take;
        if (take) {
            p.TakeWaiting();
        }
    });
}

// One unanswered transfer with two writes queued behind it gives 3; a transfer left running by a
// signal adds nothing.
size_t CUsbPrinterTestbed::WritesWaiting(unsigned number) const {
    return Look(number, [](const Printer& p) {
        return p.queued.size() + (p.running && !p.running->answered ? 1 : 0);
    });
}

bool CUsbPrinterTestbed::IsTransferLeftRunning(unsigned number) const {
    return Look(number, [](const Printer& p) { return p.running && p.running->answered; });
}

// umockdev tells no close: the descriptors of this process show it.
size_t CUsbPrinterTestbed::OpenClients(unsigned number) const {
    // The links in /proc/self/fd name resolved paths, so the node's path is resolved as well
    // before comparing.
    const std::filesystem::path node = std::filesystem::canonical(NodeFile(number));
    size_t open = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor closed since the listing gives an empty path, which does not match the
        // node.
        open += std::filesystem::read_symlink(fd.path(), error) == node ? 1 : 0;
    }
    return open;
}

// usblp cancels the transfers of a node when its descriptor is closed.
void CUsbPrinterTestbed::DropTransfersOfClosedNodes() {
    for (const auto& [number, printer] : m_printers) {
        if (IsTransferLeftRunning(number) && OpenClients(number) == 0) {
            // The dropped chunk appears in neither Received() nor TransferSizes(), but its
            // transfer number stays used.
            Change(number, [](Printer& p) { p.running.reset(); });
        }
    }
}

// usblp refuses a second opener with EBUSY. A terminal in exclusive mode does the same
// to anyone without CAP_SYS_ADMIN, so the node becomes one.
void CUsbPrinterTestbed::HoldElsewhere(unsigned number) {
    ActAsOrdinaryUser();
    int controller = -1;
    int terminal = -1;
    char name[256];
    if (openpty(&controller, &terminal, name, nullptr, nullptr) != 0 ||
        ioctl(terminal, TIOCEXCL) != 0) {
        throw std::runtime_error("cannot make a terminal held exclusively");
    }
    // Both ends stay open until the destructor: the exclusive mode lasts only while the terminal
    // is open.
    m_heldTerminals.push_back(controller);
    m_heldTerminals.push_back(terminal);
    // symlink() does not replace an existing name, so the plain file has to go first.
    unlink(NodeFile(number).c_str());
    if (symlink(name, NodeFile(number).c_str()) != 0) {
        throw std::runtime_error("cannot replace the node");
    }
}

void CUsbPrinterTestbed::DenyAccess(unsigned number) {
    // With root's overrides in force, the mode 0 set below would not keep root out.
    ActAsOrdinaryUser();
    chmod(NodeFile(number).c_str(), 0);
}

void CUsbPrinterTestbed::Unplug(unsigned number) {
    // Waiting writes are answered before the devices vanish from sysfs. The record stays in the
    // map, so open descriptors get ENODEV and the test can still read what was received.
    Change(number, [](Printer& p) { p.Unplugged(); });
    for (const std::string& syspath : PrinterAt(number).syspaths) {
        umockdev_testbed_remove_device(m_testbed, syspath.c_str());
    }
}

// Holds the bytes of completed transfers in order, including one that completed after its write
// was interrupted.
std::vector<uint8_t> CUsbPrinterTestbed::Received(unsigned number) const {
    return Look(number, [](const Printer& p) { return p.received; });
}

std::vector<size_t> CUsbPrinterTestbed::WriteSizes(unsigned number) const {
    return Look(number, [](const Printer& p) { return p.writeSizes; });
}

std::vector<size_t> CUsbPrinterTestbed::TransferSizes(unsigned number) const {
    return Look(number, [](const Printer& p) { return p.transferSizes; });
}

// Lists refused requests too, in the order they came.
std::vector<unsigned long> CUsbPrinterTestbed::Requests(unsigned number) const {
    return Look(number, [](const Printer& p) { return p.requests; });
}
