#pragma once

#include "platform/CPrinterTargets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One kind of port's way to its printer: the parallel port, USB, or none. The link picks one
// by the interface's kind; the rest of the program never branches on the kind again.
class CPrinterDevice {
public:
    enum class OpenResult {
        Opened,
        // Another program holds the port, and its claim may still come: ask again.
        Waiting,
        // CLastError says why.
        Failed,
    };

    virtual ~CPrinterDevice() = default;

    // The printer later opens go to: a device the command line names ("/dev/parportN",
    // "/dev/usb/lpN"), or empty for the one the window takes. False, with ENODEV, when the
    // machine has no such device; Open then fails.
    virtual bool Choose(const std::string& device) = 0;
    // One attempt, never longer than the port-I/O library's moment for a claim.
    virtual OpenResult Open() = 0;
    virtual void Close() = 0;
    // Where a send goes, in one line: the printer open now, else the one the next Open tries.
    // On the thread that opens.
    virtual std::string Target() = 0;
    // The device node of that printer ("/dev/parportN", "/dev/usb/lpN"); empty when it has
    // none (the printer simulator) or none is known.
    virtual std::string Device() = 0;

    // One send at a time, on the calling thread; 1 when every byte was taken, else 0 with
    // CLastError set (ECANCELED after CancelSends).
    virtual int32_t Send(const uint8_t* bytes, uint32_t count) = 0;
    // Of the running or last send.
    virtual uint8_t Percent() const = 0;
    virtual uint32_t BytesSent() const = 0;
    // Nothing when the printer did not answer; any thread.
    virtual std::optional<uint8_t> ReadStatus() = 0;
    // Whether ReadStatus answers at once; otherwise it may wait as long as the bus does.
    virtual bool AnswersStatusAtOnce() const = 0;
    // From any thread: the running send ends within milliseconds, and every later one at once.
    virtual void CancelSends() = 0;

    // The printers an open could take when several are present and none is preferred or
    // chosen, so that the one meant must be named; empty otherwise, and for a port that
    // reaches one printer only.
    virtual std::vector<CPrinterTargets::UsbPrinter> PrintersToChooseFrom() { return {}; }
    // The person's choice among them, by its device path, for this run of the program.
    virtual void ChoosePrinter(const std::string& /*devicePath*/) {}
    // Whether the printer open now is no longer the one meant: it was the only one present or
    // the one chosen, and several are present again, or another printer came since the choice
    // (which is then forgotten). The port should let go and open again.
    virtual bool IsOpenPrinterStale() { return false; }
};
