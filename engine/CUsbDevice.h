#pragma once

#include "engine/CPrinterDevice.h"
#include "platform/CPrinterTargets.h"
#include "ports/CUsbPort.h"

#include <optional>
#include <vector>

// A printer on USB, through the USB printer bus: the one the command line names, else a
// preferred one, else the only one present, else the one the person chose among several while
// the program runs, as long as no other printer has come since. Otherwise none: the one meant
// cannot be known, and the person is asked (the window) or must name it (the command line).
class CUsbDevice : public CPrinterDevice {
public:
    CUsbDevice();

    // Also forgets the person's choice.
    bool Choose(const std::string& device) override;
    // Failed with ENOTUNIQ when several printers are present and none is preferred or chosen.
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
    std::vector<CPrinterTargets::UsbPrinter> PrintersToChooseFrom() override;
    void ChoosePrinter(const std::string& devicePath) override;
    bool IsOpenPrinterStale() override;

    // Test seam: the driver itself.
    CUsbPort& Port() { return m_port; }

private:
    // A printer is known by its serial number where it gives one, so that it keeps its choice
    // when it comes back under another lpN; else by its place on the bus.
    static std::string KeyOf(const CPrinterTargets::UsbPrinter& printer);
    static std::vector<std::string>
    KeysOf(const std::vector<CPrinterTargets::UsbPrinter>& printers);
    // Where the chosen printer is now; empty when there is no choice or it has lapsed.
    std::string PathOfChoice();
    // True when it forgot the choice.
    bool ForgetLapsedChoice(const std::vector<CPrinterTargets::UsbPrinter>& present);

    struct Choice {
        std::string key;
        // The printers it was made among.
        std::vector<std::string> among;
    };

    CUsbPort m_port{nullptr};
    // The device named, and that printer as the bus describes it (or the name itself when the
    // bus has no such printer).
    std::string m_szNamed;
    std::string m_szNamedPrinter;
    bool m_bNamedFound = true;
    std::optional<Choice> m_choice;
};
