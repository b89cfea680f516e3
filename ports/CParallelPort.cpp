#include "ports/CParallelPort.h"

#include "platform/CFileSystem.h"
#include "platform/CLastError.h"
#include "platform/CPlatformPaths.h"

#include <cerrno>

namespace {

using InitializeWinIoFn = int32_t (*)();
using ShutdownWinIoFn = void (*)();
using GetPortValFn = int32_t (*)(uint16_t, uint32_t*, uint8_t);
using SetPortValFn = int32_t (*)(uint16_t, uint32_t, uint8_t);

constexpr uint8_t kReadyMask = 0xB8;
constexpr uint8_t kReadyValue = 0x98; // not busy, paper, selected, no error
constexpr uint8_t kStrobeOn = 0x05;
constexpr uint8_t kStrobeOff = 0x04;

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
    m_bInitialized = initialize ? initialize() : 0;
    return m_bInitialized;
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

uint32_t CParallelPort::ReadStatus() {
    const auto getPortVal = Lookup<GetPortValFn>(m_hWinIo, "GetPortVal");
    if (!getPortVal) {
        return 0;
    }
    uint32_t value = 0;
    getPortVal(m_wStatusPort, &value, 1);
    return value & 0xFF;
}

void CParallelPort::WritePort(uint16_t port, uint8_t value) {
    if (const auto setPortVal = Lookup<SetPortValFn>(m_hWinIo, "SetPortVal")) {
        setPortVal(port, value, 1);
    }
}

void CParallelPort::WriteData(uint8_t value) {
    WritePort(m_wDataPort, value);
}

void CParallelPort::WriteControl(uint8_t value) {
    WritePort(m_wControlPort, value);
}

bool CParallelPort::WaitUntilReady() {
    if ((ReadStatus() & kReadyMask) == kReadyValue) {
        return true;
    }
    // The clock is read only once the printer is found busy, keeping the ready path cheap.
    const auto deadline = std::chrono::steady_clock::now() + m_readyTimeout;
    while ((ReadStatus() & kReadyMask) != kReadyValue) {
        if (m_bCancelled.load(std::memory_order_relaxed)) {
            CLastError::Set(ECANCELED);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            CLastError::Set(ETIMEDOUT);
            return false;
        }
    }
    return true;
}

bool CParallelPort::WriteByte(uint8_t value) {
    if (!WaitUntilReady()) {
        return false;
    }
    WriteData(value);
    WriteControl(kStrobeOn);
    WriteControl(kStrobeOff);
    return true;
}

int32_t CParallelPort::Send(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (m_bCancelled.load(std::memory_order_relaxed)) {
            CLastError::Set(ECANCELED);
            return 0;
        }
        m_nProgress.store(PercentSent(static_cast<uint64_t>(i) + 1, count),
                          std::memory_order_relaxed);
        if (!WriteByte(bytes[i])) {
            return 0;
        }
    }
    return 1;
}

uint8_t CParallelPort::PercentSent(uint64_t sent, uint32_t count) {
    return static_cast<uint8_t>(sent * 100 / count);
}
