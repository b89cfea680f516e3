#pragma once

#include "engine/CPrinterDevice.h"
#include "ports/CParallelPort.h"

#include <chrono>
#include <optional>

// The printer on a parallel port, through the port-I/O library: the port at I/O base 0x378,
// or the one the command line names.
class CParallelDevice : public CPrinterDevice {
public:
    // Where the window sends, and where the library looks first.
    static constexpr uint16_t kLegacyBase = 0x378;

    bool Choose(const std::string& device) override;
    // Waiting while another program holds the port, until its claim has had
    // CParallelPort::kHeldPortWait since the first attempt that found it held; then Failed
    // with EBUSY, and the next attempt starts the wait anew.
    OpenResult Open() override;
    void Close() override;
    std::string Target() override;
    std::string Device() override;
    int32_t Send(const uint8_t* bytes, uint32_t count) override;
    uint8_t Percent() const override { return m_port.GetProgress(); }
    uint32_t BytesSent() const override { return m_port.GetBytesSent(); }
    std::optional<uint8_t> ReadStatus() override;
    bool AnswersStatusAtOnce() const override { return true; }
    void CancelSends() override { m_port.CancelSends(); }

    // Test seam: the driver itself.
    CParallelPort& Port() { return m_port; }

private:
    CParallelPort m_port;
    uint16_t m_base = kLegacyBase;
    // The device named but not found; empty when the port is known.
    std::string m_szMissing;
    std::optional<std::chrono::steady_clock::time_point> m_heldSince;
};
