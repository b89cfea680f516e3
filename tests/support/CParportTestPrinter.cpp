/*
 * Answers the ioctls of clients on an emulated ppdev node from a small in-memory printer model.
 * umockdev hands each request to OnIoctl, and Answer turns it into a claim, a release or a
 * register access; a strobe edge on the control register stores the data register as one received
 * byte. The holder pointer decides who may touch the registers. Claims that find the port taken
 * stay unanswered in a queue until HandOver or Unplug completes them. One mutex guards this state,
 * and the private helpers below Answer expect it to be held already.
 */
#include "CParportTestPrinter.h"

#include <algorithm>
#include <cerrno>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <utility>

namespace {

// Set means ready, so Status shows a busy printer by clearing it: 0xDF becomes 0x5F.
constexpr uint8_t kNotBusy = 0x80;
constexpr uint8_t kStrobe = 0x01;
// A parallel port's control register keeps only strobe, auto-feed, initialise and select.
constexpr uint8_t kControlBits = 0x0F;

// The byte the ioctl's argument points to, copied back to the client on completion.
class CByteArg {
public:
    // Resolving yields null when the client's byte cannot be reached, so IsValid has to be asked
    // before Get or Set.
    explicit CByteArg(UMockdevIoctlClient* client)
        : m_data(
              umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, 1, nullptr)) {}
    ~CByteArg() {
        if (m_data != nullptr) {
            g_object_unref(m_data);
        }
    }
    // A copy would drop the same reference a second time.
    CByteArg(const CByteArg&) = delete;
    CByteArg& operator=(const CByteArg&) = delete;

    bool IsValid() const { return m_data != nullptr; }
    uint8_t Get() const { return m_data->data[0]; }
    void Set(uint8_t value) { m_data->data[0] = value; }

private:
    UMockdevIoctlData* m_data;
};

} // namespace

CParportTestPrinter::CParportTestPrinter(CUmockdevTestbed& testbed, std::string devnode)
    : m_testbed(testbed), m_devnode(std::move(devnode)), m_handler(umockdev_ioctl_base_new()) {
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&CParportTestPrinter::OnIoctl), this);
    g_signal_connect(m_handler, "client-vanished", G_CALLBACK(&CParportTestPrinter::OnVanished),
                     this);
    // Attached last, so that both signals are connected before the first request can arrive.
    m_testbed.AttachIoctl(m_devnode, m_handler);
}

CParportTestPrinter::~CParportTestPrinter() {
    // Completes the sleeping claims while the handler is still attached; their clients would
    // otherwise stay blocked in PPCLAIM.
    Unplug();
    m_testbed.DetachIoctl(m_devnode);
    g_object_unref(m_handler);
}

void CParportTestPrinter::SetLatch(Latch latch) {
    const std::lock_guard lock(m_mutex);
    m_latch = latch;
}

void CParportTestPrinter::SetBusyAfterByte(std::chrono::microseconds busy) {
    const std::lock_guard lock(m_mutex);
    m_busyAfterByte = busy;
}

void CParportTestPrinter::HoldBusy(bool held) {
    const std::lock_guard lock(m_mutex);
    m_bHeldBusy = held;
}

void CParportTestPrinter::HoldElsewhere() {
    const std::lock_guard lock(m_mutex);
    // The marker's address equals no client's, so every client now fails the holder checks with
    // EINVAL.
    m_holder = &m_elsewhere;
}

void CParportTestPrinter::LetGo() {
    const std::lock_guard lock(m_mutex);
    // Ends only the other program's hold. With a client holding the port, or nobody, the call
    // changes nothing.
    if (m_holder == &m_elsewhere) {
        HandOver();
    }
}

void CParportTestPrinter::Unplug() {
    const std::lock_guard lock(m_mutex);
    m_bUnplugged = true;
    m_holder = nullptr;
    // The exchange leaves the queue empty, so a second Unplug, as from the destructor, or a later
    // OnVanished finds no client to release twice.
    for (UMockdevIoctlClient* client : std::exchange(m_sleeping, {})) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        g_object_unref(client);
    }
}

std::size_t CParportTestPrinter::SleepingClaims() const {
    const std::lock_guard lock(m_mutex);
    return m_sleeping.size();
}

bool CParportTestPrinter::IsClaimed() const {
    const std::lock_guard lock(m_mutex);
    return m_holder != nullptr && m_holder != &m_elsewhere;
}

std::vector<uint8_t> CParportTestPrinter::Received() const {
    const std::lock_guard lock(m_mutex);
    return m_received;
}

gboolean CParportTestPrinter::OnIoctl(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client,
                                      gpointer self) {
    const int error = static_cast<CParportTestPrinter*>(self)->Answer(client);
    // A claim put to sleep gives -1 and must not be completed here, as it is answered later.
    // Otherwise 0 completes with result 0, and EINVAL, say, with result -1 and that errno.
    if (error >= 0) {
        umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
    }
    // TRUE marks the ioctl as handled, also when its answer is still to come.
    return TRUE;
}

// The kernel lets go of a port whose holder closes it.
void CParportTestPrinter::OnVanished(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* client,
                                     gpointer self) {
    auto* printer = static_cast<CParportTestPrinter*>(self);
    const std::lock_guard lock(printer->m_mutex);
    auto& sleeping = printer->m_sleeping;
    const auto it = std::find(sleeping.begin(), sleeping.end(), client);
    // A client that vanishes asleep has to leave the queue, or HandOver would later give the port
    // to it and nobody would release it.
    if (it != sleeping.end()) {
        g_object_unref(*it);
        sleeping.erase(it);
    }
    if (printer->m_holder == client) {
        printer->HandOver();
    }
}

int CParportTestPrinter::Answer(UMockdevIoctlClient* client) {
    const std::lock_guard lock(m_mutex);
    if (m_bUnplugged) {
        return ENODEV;
    }
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    switch (request) {
    case PPCLAIM:
        return Claim(client);
    case PPRELEASE:
        return Release(client);
    default:
        return Access(request, client);
    }
}

int CParportTestPrinter::Claim(UMockdevIoctlClient* client) {
    if (m_holder == client) {
        return EINVAL;
    }
    if (m_holder == nullptr) {
        m_holder = client;
        return 0;
    }
    // The added reference keeps the client alive beyond this callback. Whoever takes it off the
    // queue (HandOver, Unplug or OnVanished) drops it.
    m_sleeping.push_back(static_cast<UMockdevIoctlClient*>(g_object_ref(client)));
    return -1;
}

int CParportTestPrinter::Release(UMockdevIoctlClient* client) {
    if (m_holder != client) {
        return EINVAL;
    }
    HandOver();
    return 0;
}

int CParportTestPrinter::Access(unsigned long request, UMockdevIoctlClient* client) {
    // Checked before the request itself, so a client without the port gets EINVAL even for an
    // unknown ioctl.
    if (m_holder != client) {
        return EINVAL;
    }
    CByteArg arg(client);
    if (!arg.IsValid()) {
        return EFAULT;
    }
    switch (request) {
    case PPRSTATUS:
        arg.Set(Status());
        return 0;
    case PPRDATA:
        arg.Set(m_data);
        return 0;
    case PPRCONTROL:
        arg.Set(m_control);
        return 0;
    case PPWDATA:
        m_data = arg.Get();
        return 0;
    case PPWCONTROL:
        WriteControl(arg.Get());
        return 0;
    default:
        return ENOTTY;
    }
}

void CParportTestPrinter::WriteControl(uint8_t value) {
    const uint8_t previous = m_control;
    m_control = value & kControlBits;
    // Only a change of the strobe bit counts. Writing 0x0C, 0x0D, 0x0C sets it at the second write
    // and releases it at the third; writing 0x0D twice makes one edge, not two.
    const bool set = (previous & kStrobe) == 0 && (m_control & kStrobe) != 0;
    const bool released = (previous & kStrobe) != 0 && (m_control & kStrobe) == 0;
    if ((m_latch == Latch::OnStrobeSet && set) || (m_latch == Latch::OnStrobeRelease && released)) {
        Receive();
    }
}

void CParportTestPrinter::Receive() {
    // Takes the data register as it stands at the edge, so PPWDATA has to come before the strobe.
    m_received.push_back(m_data);
    m_busyUntil = std::chrono::steady_clock::now() + m_busyAfterByte;
}

uint8_t CParportTestPrinter::Status() const {
    const bool busy = m_bHeldBusy || std::chrono::steady_clock::now() < m_busyUntil;
    return busy ? static_cast<uint8_t>(kReadyStatus & ~kNotBusy) : kReadyStatus;
}

// The port goes to the claim that has slept longest, as the kernel wakes its waiters.
void CParportTestPrinter::HandOver() {
    // Freed first, so that an empty queue leaves the port free.
    m_holder = nullptr;
    if (m_sleeping.empty()) {
        return;
    }
    UMockdevIoctlClient* next = m_sleeping.front();
    m_sleeping.pop_front();
    m_holder = next;
    umockdev_ioctl_client_complete(next, 0, 0);
    g_object_unref(next);
}
