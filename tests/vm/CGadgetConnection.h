#pragma once

#include "TestbedEnvironment.h"

#include <chrono>
#include <optional>
#include <string>

// A gadget of the test bed on its dummy USB controller, and the printers the host's usblp
// driver serves. Unbinding the gadget from the controller is the host's view of a printer
// whose cable is pulled.
class CGadgetConnection {
public:
    // `controller` is the device side the gadget binds to (a name in /sys/class/udc),
    // `hostController` the sysfs folder of the host side that then finds the printer.
    CGadgetConnection(std::string gadgetDir, std::string controller, std::string hostController);
    // A gadget that the test bed's /init made.
    static CGadgetConnection FromEnvironment(TestbedPrinter printer = TestbedPrinter::First);

    bool IsPlugged() const;
    // Return once usblp has let the printer go, or has served it again; false when that
    // did not happen within a few seconds.
    bool Unplug() const;
    bool Plug() const;

    // The device node on which usblp serves this gadget's printer.
    std::optional<std::string> Node() const;
    // The device node of the first printer usblp serves.
    static std::optional<std::string> PrinterNode();

private:
    bool WriteController(const std::string& name) const;
    bool AwaitPrinter(bool present) const;
    static std::optional<std::string> FirstNodeBelow(const std::string& deviceFolder);

    std::string m_gadgetDir;
    std::string m_controller;
    std::string m_hostController;
};
