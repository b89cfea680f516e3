#include "ports/CParallelPort.h"

#include "platform/CFileSystem.h"
#include "platform/CLastError.h"
#include "platform/CPlatformPaths.h"
#include "platform/CPrinterTargets.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

using InitializeWinIoFn = int32_t (*)();
using ShutdownWinIoFn = void (*)();
using GetPortValFn = int32_t (*)(uint16_t, uint32_t*, uint8_t);
using SetPortValFn = int32_t (*)(uint16_t, uint32_t, uint8_t);
using ChoosePortFn = void (*)(uint16_t);
using DescribeWinIoTargetFn = uint32_t (*)(char*, uint32_t);

constexpr uint8_t kReadyMask = 0xB8;
constexpr uint8_t kReadyValue = 0x98; // not busy, paper, selected, no error
constexpr uint8_t kStrobeOn = 0x05;
constexpr uint8_t kStrobeOff = 0x04;

// A printer ready again within this long is polled without a pause, so it loses no
// throughput; one that stays busy is polled with pauses growing up to the longest.
constexpr auto kPollWithoutPause = std::chrono::microseconds(50);
constexpr auto kFirstPause = std::chrono::microseconds(2);
constexpr auto kLongestPause = std::chrono::microseconds(1000);

// The errno the library left for a failed call, else EIO.
int ReasonOfFailedCall() {
    return errno != 0 ? errno : EIO;
}

bool IsReady(uint8_t status) {
    return (status & kReadyMask) == kReadyValue;
}

template <typename Fn> Fn Lookup(const CModule& module, const char* name) {
    return reinterpret_cast<Fn>(module.Symbol(name));
}

} // namespace

CParallelPort::CParallelPort() {
    LoadWinIo();
}

// Shuts the library down again even after a Close, since it was initialised once.
CParallelPort::~CParallelPort() {
    if (m_bInitialized) {
        Close();
    }
}

void CParallelPort::LoadWinIo() {
    const std::string systemDir = CPlatformPaths::SystemDirectory() + "/";
    const std::string systemDriver = systemDir + "winio.sys";
    if (CFileSystem::Exists(systemDir + "winio.dll")) {
        m_hWinIo = CModule::Load(systemDir + "winio.dll");
    }
    const std::string exeDir = CFileSystem::DirectoryOf(CPlatformPaths::ExecutablePath());
    if (!m_hWinIo.IsLoaded() && !exeDir.empty() && CFileSystem::Exists(exeDir + "winio.dll")) {
        m_hWinIo = CModule::Load(exeDir + "winio.dll");
    }
    if (!m_hWinIo.IsLoaded()) {
        return;
    }
    if (!exeDir.empty() && !CFileSystem::Exists(exeDir + "winio.sys")) {
        CFileSystem::CopyIfAbsent(systemDriver, exeDir + "winio.sys");
    }
}

int32_t CParallelPort::Open() {
    const auto initialize = Lookup<InitializeWinIoFn>(m_hWinIo, "InitializeWinIo");
    errno = 0;
    m_bInitialized = initialize ? initialize() : 0;
    if (!m_bInitialized) {
        CLastError::Set(!initialize ? ENOENT : errno != 0 ? errno : ENODEV);
    }
    return m_bInitialized;
}

void CParallelPort::ChoosePort(uint16_t base) {
    if (const auto choose = Lookup<ChoosePortFn>(m_hWinIo, "WinIoPpdev_ChoosePort")) {
        choose(base);
    }
}

void CParallelPort::Close() {
    if (const auto shutdown = Lookup<ShutdownWinIoFn>(m_hWinIo, "ShutdownWinIo")) {
        shutdown();
    }
}

void CParallelPort::SetBaseAddress(uint16_t base) {
    m_wDataPort = base;
    m_wStatusPort = static_cast<uint16_t>(base + 1);
    m_wControlPort = static_cast<uint16_t>(base + 2);
}

std::string CParallelPort::GetLibraryTarget() const {
    const auto describe = Lookup<DescribeWinIoTargetFn>(m_hWinIo, "DescribeWinIoTarget");
    if (!describe) {
        return {};
    }
    std::string text(describe(nullptr, 0), '\0');
    // The name may have changed between the two calls: the second one tells its length.
    text.resize(std::min<size_t>(describe(text.data(), static_cast<uint32_t>(text.size() + 1)),
                                 text.size()));
    return text;
}

std::string CParallelPort::DescribeTarget(uint16_t base) const {
    const std::string library = GetLibraryTarget();
    return library.empty() ? CPrinterTargets::DescribeParallelTarget(base) : library;
}

uint32_t CParallelPort::ReadStatus() {
    uint8_t status = 0;
    ReadStatusOrError(status);
    return status;
}

int CParallelPort::ReadStatusOrError(uint8_t& status) {
    const auto getPortVal = Lookup<GetPortValFn>(m_hWinIo, "GetPortVal");
    uint32_t value = 0;
    errno = 0;
    const bool read = getPortVal && getPortVal(m_wStatusPort, &value, 1) != 0;
    status = static_cast<uint8_t>(value & 0xFF);
    return read ? 0 : ReasonOfFailedCall();
}

bool CParallelPort::WritePort(uint16_t port, uint8_t value) {
    const auto setPortVal = Lookup<SetPortValFn>(m_hWinIo, "SetPortVal");
    errno = 0;
    if (setPortVal && setPortVal(port, value, 1) != 0) {
        return true;
    }
    CLastError::Set(ReasonOfFailedCall());
    return false;
}

bool CParallelPort::WriteData(uint8_t value) {
    return WritePort(m_wDataPort, value);
}

bool CParallelPort::WriteControl(uint8_t value) {
    return WritePort(m_wControlPort, value);
}

// A status read that fails means the port itself is gone (an adapter unplugged) or the
// library could not reach it: waiting would only end in the time-out, with the wrong reason.
bool CParallelPort::WaitUntilReady() {
    std::optional<CIdleClock> busy;
    std::chrono::microseconds pause = kFirstPause;
    for (;;) {
        uint8_t status = 0;
        if (const int error = ReadStatusOrError(status)) {
            CLastError::Set(error);
            return false;
        }
        if (IsReady(status) || !PauseWhileBusy(busy, pause)) {
            return IsReady(status);
        }
    }
}

// The time busy is counted in the time the program ran: a stop of the whole program (SIGSTOP,
// a debugger, the freezer) is not the printer's.
bool CParallelPort::PauseWhileBusy(std::optional<CIdleClock>& busy,
                                   std::chrono::microseconds& pause) {
    if (m_bCancelled.load(std::memory_order_relaxed)) {
        CLastError::Set(ECANCELED);
        return false;
    }
    // The clock is read only once the printer is found busy, keeping the ready path cheap.
    const auto now = CIdleClock::Clock::now();
    if (!busy) {
        busy.emplace(now);
    }
    busy->Look(now);
    if (busy->Idle() >= m_readyTimeout) {
        CLastError::Set(ETIMEDOUT);
        return false;
    }
    if (busy->Idle() >= kPollWithoutPause) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestPause);
    }
    return true;
}

bool CParallelPort::WriteByte(uint8_t value) {
    return WaitUntilReady() && WriteData(value) && WriteControl(kStrobeOn) &&
           WriteControl(kStrobeOff);
}

int32_t CParallelPort::Send(const uint8_t* bytes, uint32_t count) {
    m_nBytesSent.store(0, std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        if (m_bCancelled.load(std::memory_order_relaxed)) {
            CLastError::Set(ECANCELED);
            return 0;
        }
        m_nProgress.store(PercentSent(static_cast<uint64_t>(i) + 1, count),
                          std::memory_order_relaxed);
        if (!WriteByte(bytes[i])) {
            // The byte on its way did not go out: the bar shows what the printer took.
            m_nProgress.store(PercentSent(i, count), std::memory_order_relaxed);
            return 0;
        }
        m_nBytesSent.store(i + 1, std::memory_order_relaxed);
    }
    return 1;
}

uint8_t CParallelPort::PercentSent(uint64_t sent, uint32_t count) {
    return static_cast<uint8_t>(sent * 100 / count);
}
