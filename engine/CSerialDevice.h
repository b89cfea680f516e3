#pragma once

#include "engine/CPrinterDevice.h"

// The serial interface, which the window offers switched off: it has no driver, so it never
// opens and nothing goes through it.
class CSerialDevice : public CPrinterDevice {
public:
    bool Choose(const std::string& device) override;
    OpenResult Open() override;
    void Close() override {}
    std::string Target() override { return "Serial: no driver, nothing can be sent"; }
    std::string Device() override { return {}; }
    int32_t Send(const uint8_t* bytes, uint32_t count) override;
    uint8_t Percent() const override { return 0; }
    uint32_t BytesSent() const override { return 0; }
    std::optional<uint8_t> ReadStatus() override { return std::nullopt; }
    bool AnswersStatusAtOnce() const override { return true; }
    void CancelSends() override {}
};
