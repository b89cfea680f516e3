#include "CAccessibilityBus.h"

#include "PollUntil.h"

#include <memory>
#include <stdexcept>
#include <systemd/sd-bus.h>

namespace {

using namespace std::chrono_literals;

// Generous for a loaded machine; the buses are up in well under a second.
constexpr std::chrono::milliseconds kStartTimeout = 30s;

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

Bus Connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) {
        return nullptr;
    }
    Bus owned(bus);
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        return nullptr;
    }
    return owned;
}

bool BusAnswers(const std::string& address) {
    return Connect(address) != nullptr;
}

// Asked without a call to the launcher itself: a call to a name nobody owns yet would make
// the session bus start a launcher of its own.
bool LauncherOwnsItsName(const std::string& address) {
    const Bus bus = Connect(address);
    if (!bus) {
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    const bool asked =
        sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                           "org.a11y.Bus") >= 0 &&
        sd_bus_message_read(reply, "b", &owned) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return asked && owned != 0;
}

} // namespace

// Neither bus may put its address on the display: started without one.
CAccessibilityBus::CAccessibilityBus()
    : m_address("unix:path=" + m_dir.File("bus")),
      m_sessionBus("DBUS_SESSION_BUS_ADDRESS", m_address) {
    const CChildProcess::Environment noDisplay{{"DISPLAY", std::nullopt},
                                               {"WAYLAND_DISPLAY", std::nullopt}};
    m_busDaemon = std::make_unique<CChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=" + m_address},
        noDisplay, m_dir.File("bus.log"));
    WaitUntil(&BusAnswers, "the session bus", *m_busDaemon);
    // A running screen reader says so on the bus; programs show their windows from then on.
    m_launcher = std::make_unique<CChildProcess>(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                                 "--screen-reader=1"},
        noDisplay, m_dir.File("launcher.log"));
    WaitUntil(&LauncherOwnsItsName, "the accessibility bus", *m_launcher);
}

// The launcher ends before the bus it is on.
CAccessibilityBus::~CAccessibilityBus() = default;

void CAccessibilityBus::WaitUntil(bool (*ready)(const std::string& address), const char* what,
                                  CChildProcess& process) const {
    if (!PollUntil([&] { return ready(m_address) || process.WaitForExit(0ms); }, kStartTimeout) ||
        !ready(m_address)) {
        throw std::runtime_error(std::string(what) + " did not start: " + process.Output());
    }
}
