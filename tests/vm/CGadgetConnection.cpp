/*
 * Binds or unbinds a USB gadget by writing a controller name, or an empty one, to its UDC file,
 * then polls sysfs until the host's printer node has appeared or gone. Plugging, unplugging and
 * Node rely on the same search below the gadget's host controller, and no result is cached between
 * calls.
 */
#include "CGadgetConnection.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char kPrinterClassFolder[] = "/sys/class/usbmisc";
constexpr char kDeviceFolder[] = "/sys/devices";
constexpr auto kMostWait = 10s;

} // namespace

CGadgetConnection::CGadgetConnection(std::string gadgetDir, std::string controller,
                                     std::string hostController)
    : m_gadgetDir(std::move(gadgetDir)), m_controller(std::move(controller)),
      m_hostController(std::move(hostController)) {}

CGadgetConnection CGadgetConnection::FromEnvironment(TestbedPrinter printer) {
    return CGadgetConnection(TestbedVariable(printer, "GADGET"),
                             TestbedVariable(printer, "CONTROLLER"),
                             TestbedVariable(printer, "HOST_CONTROLLER"));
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
    return WriteController(m_controller) && AwaitPrinter(true);
}

bool CGadgetConnection::WriteController(const std::string& name) const {
    std::ofstream controller(m_gadgetDir + "/UDC");
    // The line end matters for the empty name: without it Unplug would write no bytes, and the
    // kernel would not be asked to unbind.
    controller << name << '\n';
    // Pushes the text out now, so that a refusal by the kernel shows in the stream's state before
    // that is returned.
    controller.flush();
    return static_cast<bool>(controller);
}

std::optional<std::string> CGadgetConnection::Node() const {
    return FirstNodeBelow(m_hostController);
}

std::optional<std::string> CGadgetConnection::PrinterNode() {
    return FirstNodeBelow(kDeviceFolder);
}

// The class folder's entries link to the printers' interfaces, below the host controller
// that found them.
std::optional<std::string> CGadgetConnection::FirstNodeBelow(const std::string& deviceFolder) {
    // The slash keeps a folder ending in x.1 from matching one ending in x.10. The comparison is
    // textual, so the folder must be a path without symbolic links.
    const std::string prefix = deviceFolder + "/";
    std::error_code noFolder;
    for (const auto& entry : std::filesystem::directory_iterator(kPrinterClassFolder, noFolder)) {
        const std::string node = "/dev/usb/" + entry.path().filename().string();
        std::error_code gone;
        const std::string device = std::filesystem::canonical(entry.path(), gone).string();
        // An entry may vanish while it is being resolved and then counts as absent. The node must
        // exist too, since callers open it.
        if (!gone && device.starts_with(prefix) && std::filesystem::exists(node, gone)) {
            return node;
        }
    }
    return std::nullopt;
}

bool CGadgetConnection::AwaitPrinter(bool present) const {
    const auto giveUp = std::chrono::steady_clock::now() + kMostWait;
    while (Node().has_value() != present) {
        // Checked after the search, so a state reached during the last sleep still counts.
        if (std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}
