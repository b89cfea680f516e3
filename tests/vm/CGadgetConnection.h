#pragma once

#include <chrono>
#include <optional>
#include <string>

// The test bed's gadget on the dummy USB controller, and the printers the host's usblp
// driver serves. Unbinding the gadget from the controller is the host's view of a printer
// whose cable is pulled.
class CGadgetConnection {
public:
    explicit CGadgetConnection(std::string gadgetDir);
    // The gadget that the test bed's /init made.
    static CGadgetConnection FromEnvironment();

    bool IsPlugged() const;
    // Return once usblp has let the printer go, or has served it again; false when that
    // did not happen within a few seconds.
    bool Unplug() const;
    bool Plug() const;

    // The device node of the first printer usblp serves.
    static std::optional<std::string> PrinterNode();

private:
    bool WriteController(const std::string& name) const;
    static bool AwaitPrinter(bool present);

    std::string m_gadgetDir;
};
