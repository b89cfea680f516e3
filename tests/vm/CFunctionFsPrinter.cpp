#include "CFunctionFsPrinter.h"

#include "CKernelLogWatch.h"
#include "PrinterDescriptors.h"

#include <linux/usb/functionfs.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <endian.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The printer class requests ("USB Device Class Definition for Printing Devices" 1.1, 4.2).
constexpr uint8_t kGetDeviceId = 0;
constexpr uint8_t kGetPortStatus = 1;
constexpr uint8_t kSoftReset = 2;

// Long enough for the host's next transfer to be waiting for the printer.
constexpr auto kTransferPendingTime = 20ms;
// What usblp logs when a write transfer fails on a halted endpoint (EPIPE).
constexpr char kHostSawHalt[] = "nonzero write bulk status received: -32";
constexpr auto kMostHaltTime = 2s;
// A multiple of every bulk packet size, so that a read ends at the end of each transfer.
constexpr size_t kReadSize = 4096;

void Log(const std::string& text) {
    std::fprintf(stderr, "printer: %s\n", text.c_str());
}

void LogError(const std::string& what) {
    Log(what + ": " + std::strerror(errno));
}

[[noreturn]] void ThrowSystemError(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

int OpenFile(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        ThrowSystemError("cannot open " + path);
    }
    return fd;
}

void WriteWhole(int fd, const std::vector<uint8_t>& bytes, const std::string& what) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ThrowSystemError(what);
    }
}

// A read of the OUT endpoint ends with EINTR on this signal.
void InstallReadInterrupter() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
}

void RunAtRealTimePriority() {
    sched_param priority{};
    priority.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) != 0) {
        Log("the reader keeps its normal priority");
    }
}

const char* EventName(uint8_t type) {
    switch (type) {
    case FUNCTIONFS_BIND:
        return "bound to the controller";
    case FUNCTIONFS_UNBIND:
        return "unbound from the controller";
    case FUNCTIONFS_ENABLE:
        return "configured by the host";
    case FUNCTIONFS_DISABLE:
        return "unconfigured";
    case FUNCTIONFS_SUSPEND:
        return "suspended";
    case FUNCTIONFS_RESUME:
        return "resumed";
    default:
        return "unknown event";
    }
}

} // namespace

CFunctionFsPrinter::CFunctionFsPrinter(const std::string& functionFsDir,
                                       const std::string& recordPath)
    : m_functionFsDir(functionFsDir) {
    m_record = OpenFile(recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND);
    InstallReadInterrupter();
    WriteDescriptors();
    std::thread(&CFunctionFsPrinter::ServeControlRequests, this).detach();
    std::thread reader(&CFunctionFsPrinter::ReadData, this);
    m_reader = reader.native_handle();
    reader.detach();
}

void CFunctionFsPrinter::WriteDescriptors() {
    m_ep0 = OpenFile(m_functionFsDir + "/ep0", O_RDWR);
    WriteWhole(m_ep0, PrinterDescriptors(), "FunctionFS refused the descriptors");
    WriteWhole(m_ep0, PrinterStrings(), "FunctionFS refused the strings");
    m_out = OpenFile(m_functionFsDir + "/ep1", O_RDWR);
}

void CFunctionFsPrinter::TakeData() {
    const std::lock_guard lock(m_mutex);
    m_mode = Mode::Take;
    m_changed.notify_all();
}

void CFunctionFsPrinter::TakeNothing() {
    std::unique_lock lock(m_mutex);
    m_mode = Mode::Nothing;
    // The reader may be just about to start its read when a signal comes: ask again until
    // it has stopped.
    while (m_readPending) {
        pthread_kill(m_reader, SIGUSR1);
        m_changed.wait_for(lock, 10ms);
    }
}

void CFunctionFsPrinter::HaltOnceAfter(uint64_t count) {
    const std::lock_guard lock(m_mutex);
    m_mode = Mode::HaltOnce;
    m_haltAfter = count;
    m_changed.notify_all();
}

void CFunctionFsPrinter::SetStatus(uint8_t status) {
    const std::lock_guard lock(m_mutex);
    m_status = status;
}

void CFunctionFsPrinter::ClearRecord() {
    const std::lock_guard lock(m_mutex);
    if (ftruncate(m_record, 0) != 0) {
        LogError("cannot clear the record");
    }
    m_recorded = 0;
}

void CFunctionFsPrinter::ServeControlRequests() {
    usb_functionfs_event events[4];
    for (;;) {
        // On some kernels (Debian's 6.1.176) a read on ep0 waits for an event holding the
        // function's lock, which the gadget's unbind then waits for without end: the read
        // comes only once an event is there.
        pollfd ep0{m_ep0, POLLIN, 0};
        if (poll(&ep0, 1, -1) < 0 && errno == EINTR) {
            continue;
        }
        const ssize_t length = read(m_ep0, events, sizeof events);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0) {
            LogError("ep0 failed, no more requests are answered");
            return;
        }
        for (size_t i = 0; i < static_cast<size_t>(length) / sizeof events[0]; ++i) {
            if (events[i].type == FUNCTIONFS_SETUP) {
                Answer(events[i].u.setup);
            } else {
                Log(EventName(events[i].type));
            }
        }
    }
}

void CFunctionFsPrinter::Answer(const usb_ctrlrequest& setup) {
    const bool toHost = setup.bRequestType & USB_DIR_IN;
    const size_t most = le16toh(setup.wLength);
    if ((setup.bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS) {
        if (setup.bRequest == kGetDeviceId && toHost) {
            const std::vector<uint8_t> reply = PrinterDeviceIdReply();
            Reply(reply.data(), std::min(most, reply.size()));
            return;
        }
        if (setup.bRequest == kGetPortStatus && toHost) {
            const std::lock_guard lock(m_mutex);
            Reply(&m_status, std::min<size_t>(most, 1));
            return;
        }
        if (setup.bRequest == kSoftReset && !toHost) {
            Log("soft reset");
            Acknowledge();
            return;
        }
    }
    Log("stalls request " + std::to_string(setup.bRequest) + " of type " +
        std::to_string(setup.bRequestType));
    Stall(toHost);
}

void CFunctionFsPrinter::Reply(const void* bytes, size_t count) {
    if (write(m_ep0, bytes, count) < 0) {
        LogError("the host did not take the reply");
    }
}

void CFunctionFsPrinter::Acknowledge() {
    if (read(m_ep0, nullptr, 0) < 0) {
        LogError("the host did not take the acknowledgement");
    }
}

// On ep0, a read answers a request to the host with a stall, a write one from the host.
void CFunctionFsPrinter::Stall(bool toHost) {
    const ssize_t result = toHost ? read(m_ep0, nullptr, 0) : write(m_ep0, nullptr, 0);
    (void)result;
}

void CFunctionFsPrinter::ReadData() {
    RunAtRealTimePriority();
    std::vector<uint8_t> buffer(kReadSize);
    for (;;) {
        WaitUntilAllowedToRead();
        const ssize_t length = read(m_out, buffer.data(), buffer.size());
        {
            const std::lock_guard lock(m_mutex);
            m_readPending = false;
            m_changed.notify_all();
        }
        if (length > 0) {
            Record(buffer.data(), static_cast<size_t>(length));
            if (HaltIsDue()) {
                HaltOnce();
            }
        } else if (length < 0 && errno != EINTR) {
            // Unplugged or unconfigured: the next read waits until the host configures the
            // printer again.
            std::this_thread::sleep_for(10ms);
        }
    }
}

void CFunctionFsPrinter::WaitUntilAllowedToRead() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_mode != Mode::Nothing; });
    m_readPending = true;
}

void CFunctionFsPrinter::Record(const uint8_t* bytes, size_t count) {
    const std::lock_guard lock(m_mutex);
    if (write(m_record, bytes, count) != static_cast<ssize_t>(count)) {
        LogError("cannot record");
    }
    m_recorded += count;
}

uint64_t CFunctionFsPrinter::Recorded() {
    const std::lock_guard lock(m_mutex);
    return m_recorded;
}

bool CFunctionFsPrinter::HaltIsDue() {
    const std::lock_guard lock(m_mutex);
    return m_mode == Mode::HaltOnce && m_recorded >= m_haltAfter;
}

// Fails exactly one of the host's transfers: the one that waits for the printer when the
// OUT endpoint halts. The halt is cleared as soon as the host's driver has logged the
// failure; the reader runs at a real-time priority, so it clears the halt before the host's
// sender, woken by the same failure, can start its next transfer.
void CFunctionFsPrinter::HaltOnce() {
    std::this_thread::sleep_for(kTransferPendingTime);
    CKernelLogWatch hostLog;
    const uint8_t byte = 0;
    // A write to an OUT endpoint halts it; FunctionFS then answers EBADMSG.
    if (write(m_out, &byte, 1) < 0 && errno == EBADMSG) {
        Log("OUT endpoint halted after " + std::to_string(Recorded()) + " bytes");
    } else {
        LogError("could not halt the OUT endpoint");
    }
    if (!hostLog.Await(kHostSawHalt, kMostHaltTime)) {
        Log("the host's driver logged no failed transfer");
    }
    if (ioctl(m_out, FUNCTIONFS_CLEAR_HALT) != 0) {
        LogError("could not clear the halt");
    } else {
        Log("halt cleared, taking data again");
    }
    const std::lock_guard lock(m_mutex);
    if (m_mode == Mode::HaltOnce) {
        m_mode = Mode::Take;
    }
}
