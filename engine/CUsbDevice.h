#pragma once

#include "engine/CPrinterDevice.h"
#include "ports/CUsbPort.h"

// A printer on USB, through the USB printer bus: the one the driver's discovery prefers, or
// the one the command line names.
class CUsbDevice : public CPrinterDevice {
public:
    CUsbDevice();

    bool Choose(const std::string& device) override;
    OpenResult Open() override;
    void Close() override { m_port.Close(); }
    std::string Target() override;
    std::string Device() override;
    int32_t Send(const uint8_t* bytes, uint32_t count) override;
    uint8_t Percent() const override { return m_port.GetProgress(); }
    uint32_t BytesSent() const override { return m_port.GetBytesSent(); }
    std::optional<uint8_t> ReadStatus() override;
    bool AnswersStatusAtOnce() const override { return false; }
    void CancelSends() override { m_port.CancelSends(); }

    // Test seam: the driver itself.
    CUsbPort& Port() { return m_port; }

private:
    CUsbPort m_port{nullptr};
    // The device named, and that printer as the bus describes it (or the name itself when the
    // bus has no such printer).
    std::string m_szNamed;
    std::string m_szChosen;
    bool m_bChosenFound = true;
};
