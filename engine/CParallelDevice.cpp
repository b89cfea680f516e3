#include "engine/CParallelDevice.h"

#include "platform/CLastError.h"
#include "platform/CPrinterTargets.h"

#include <algorithm>
#include <cerrno>

bool CParallelDevice::Choose(const std::string& device) {
    m_szMissing.clear();
    m_base = kLegacyBase;
    if (!device.empty()) {
        const auto ports = CPrinterTargets::ListParallelPorts();
        const auto port = std::find_if(ports.begin(), ports.end(),
                                       [&](const auto& port) { return port.szDevice == device; });
        if (port == ports.end() || !port->nBase) {
            m_szMissing = device;
            CLastError::Set(ENODEV);
            return false;
        }
        m_base = static_cast<uint16_t>(*port->nBase);
    }
    m_port.ChoosePort(m_base);
    return true;
}

CPrinterDevice::OpenResult CParallelDevice::Open() {
    if (!m_szMissing.empty()) {
        CLastError::Set(ENODEV);
        return OpenResult::Failed;
    }
    if (m_port.Open()) {
        m_port.SetBaseAddress(m_base);
        m_heldSince.reset();
        return OpenResult::Opened;
    }
    if (CLastError::Get() == EBUSY) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_heldSince) {
            m_heldSince = now;
        }
        if (now - *m_heldSince < CParallelPort::kHeldPortWait) {
            return OpenResult::Waiting;
        }
    }
    m_heldSince.reset();
    return OpenResult::Failed;
}

void CParallelDevice::Close() {
    m_port.Close();
    m_heldSince.reset();
}

std::string CParallelDevice::Target() {
    return m_szMissing.empty() ? m_port.DescribeTarget(m_base) : m_szMissing;
}

std::string CParallelDevice::Device() {
    if (!m_szMissing.empty()) {
        return m_szMissing;
    }
    if (!m_port.GetLibraryTarget().empty()) {
        return {};
    }
    const auto port = CPrinterTargets::ParallelPortFor(m_base);
    return port ? port->szDevice : std::string();
}

int32_t CParallelDevice::Send(const uint8_t* bytes, uint32_t count) {
    return m_port.Send(bytes, count);
}

std::optional<uint8_t> CParallelDevice::ReadStatus() {
    return static_cast<uint8_t>(m_port.ReadStatus() & 0xFF);
}
