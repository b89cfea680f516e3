/*
 * Connects and disconnects a USB gadget by writing to its UDC attribute, then polls until the host
 * shows or has dropped a printer node. Plug and Unplug both need the write to succeed before they
 * wait, so a refused write gives false at once. The wait looks at whichever printer node is found
 * first, not at one tied to this gadget.
 */
#include "CGadgetConnection.h"

#include "TestbedEnvironment.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char kControllerFolder[] = "/sys/class/udc";
constexpr char kPrinterClassFolder[] = "/sys/class/usbmisc";
constexpr auto kMostWait = 10s;

// The dummy controller, the only one in the test bed.
std::string ControllerName() {
    for (const auto& entry : std::filesystem::directory_iterator(kControllerFolder)) {
        return entry.path().filename();
    }
    return {};
}

} // namespace

CGadgetConnection::CGadgetConnection(std::string gadgetDir) : m_gadgetDir(std::move(gadgetDir)) {}

CGadgetConnection CGadgetConnection::FromEnvironment() {
    return CGadgetConnection(TestbedVariable("TESTBED_GADGET"));
}

bool CGadgetConnection::IsPlugged() const {
    std::ifstream controller(m_gadgetDir + "/UDC");
    std::string name;
    return std::getline(controller, name) && !name.empty();
}

bool CGadgetConnection::Unplug() const {
    return WriteController("") && AwaitPrinter(false);
}

bool CGadgetConnection::Plug() const {
    return WriteController(ControllerName()) && AwaitPrinter(true);
}

bool CGadgetConnection::WriteController(const std::string& name) const {
    std::ofstream controller(m_gadgetDir + "/UDC");
    controller << name << '\n';
    // Sends the buffered text to the kernel now, so that a refusal marks the stream as failed
    // before the result is taken from it.
    controller.flush();
    return static_cast<bool>(controller);
}

std::optional<std::string> CGadgetConnection::PrinterNode() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kPrinterClassFolder, error)) {
        const std::string node = "/dev/usb/" + entry.path().filename().string();
        // An entry counts only once its node exists: lp0 gives /dev/usb/lp0, which a caller can
        // then open.
        if (std::filesystem::exists(node)) {
            return node;
        }
    }
    return std::nullopt;
}

bool CGadgetConnection::AwaitPrinter(bool present) {
    const auto giveUp = std::chrono::steady_clock::now() + kMostWait;
    while (PrinterNode().has_value() != present) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}
