/*
 * Runs a private D-Bus daemon and, on request, dbusmock's logind on it, for code that uses the
 * system bus. The constructor points DBUS_SYSTEM_BUS_ADDRESS at a socket in the temporary folder,
 * starts the daemon and then the mock, and polls each until it answers, because the mock needs a
 * working bus. Inhibitors asks the mock over the bus, while InhibitCalls counts lines in its log.
 */
#include "CMockLogind.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kChangeTimeout = std::chrono::seconds(30);

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

// The condition is tried before the clock is looked at, so it runs at least once. The deadline is
// checked only between tries, so a slow condition can make the wait longer than the timeout.
template <typename Condition> bool PollUntil(Condition condition, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// No value means that the reply could not be read, while an empty list means that nobody holds an
// inhibitor.
std::optional<std::vector<CMockLogind::Inhibitor>> ReadInhibitors(sd_bus_message* reply) {
    std::vector<CMockLogind::Inhibitor> inhibitors;
    if (sd_bus_message_enter_container(reply, 'a', "(ssssuu)") < 0) {
        return std::nullopt;
    }
    const char* fields[4] = {};
    uint32_t uid = 0;
    uint32_t pid = 0;
    // The user and process numbers are read because the signature contains them, and are then
    // dropped. The call gives 0 at the end of the array and a negative number on error, and both
    // end the loop.
    while (sd_bus_message_read(reply, "(ssssuu)", &fields[0], &fields[1], &fields[2], &fields[3],
                               &uid, &pid) > 0) {
        inhibitors.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return inhibitors;
}

bool BusAnswers(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) {
        return false;
    }
    const std::unique_ptr<sd_bus, BusCloser> owner(bus);
    const char* name = nullptr;
    // Asking for the unique name waits until the bus has greeted this client, so a socket that
    // merely exists does not count as an answer.
    return sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
           sd_bus_start(bus) >= 0 && sd_bus_get_unique_name(bus, &name) >= 0;
}

} // namespace

// The address is built from m_dir and the variable from the address, so the class must declare
// these members in that order.
CMockLogind::CMockLogind(bool withLogind)
    : m_address("unix:path=" + m_dir.File("bus")),
      m_systemBus("DBUS_SYSTEM_BUS_ADDRESS", m_address) {
    // A half-started mock leaves no process behind.
    try {
        StartBus();
        if (withLogind) {
            StartLogind();
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so the processes are stopped
        // here.
        Stop(m_logindPid);
        Stop(m_busPid);
        throw;
    }
}

void CMockLogind::StartBus() {
    // With --nofork the daemon stays the process that was spawned, so m_busPid is the one to stop
    // later.
    m_busPid =
        Start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + m_address},
              m_dir.File("bus.log"));
    if (!PollUntil([&] { return BusAnswers(m_address); }, kStartTimeout)) {
        throw std::runtime_error("the private bus did not start");
    }
}

// The system's Python, which has the dbusmock module.
void CMockLogind::StartLogind() {
    m_logindPid = Start({"/usr/bin/python3", "-m", "dbusmock", "--template", "logind"},
                        m_dir.File("logind.log"));
    // An empty list is enough here: it shows that the mock is on the bus and answers.
    if (!PollUntil([&] { return Inhibitors().has_value(); }, kStartTimeout)) {
        throw std::runtime_error("the mocked logind did not start: " +
                                 CTempDir::Read(m_dir.File("logind.log")));
    }
}

CMockLogind::~CMockLogind() {
    // The mock goes before the bus that it is connected to.
    Stop(m_logindPid);
    Stop(m_busPid);
}

pid_t CMockLogind::Start(const std::vector<std::string>& arguments, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // These pointers lead into the caller's strings, which outlive the spawn call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after stdout has been opened on the log, so that errors land in the same file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number directly, with 0 for success.
    if (error != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return pid;
}

void CMockLogind::Stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        // Waiting removes the ended child from the process table. A wait that a signal interrupts
        // is repeated.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::optional<std::vector<CMockLogind::Inhibitor>> CMockLogind::Inhibitors() const {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        return std::nullopt;
    }
    const std::unique_ptr<sd_bus, BusCloser> owner(bus);
    sd_bus_message* reply = nullptr;
    const int result =
        sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, &reply, "");
    // After a failed call the reply is still null, and unique_ptr does not call its deleter then.
    const std::unique_ptr<sd_bus_message, MessageUnref> replyOwner(reply);
    return result < 0 ? std::nullopt : ReadInhibitors(reply);
}

// The mock logs each call it answers as a line with the method's name after a time stamp.
size_t CMockLogind::InhibitCalls() const {
    std::istringstream log(CTempDir::Read(m_dir.File("logind.log")));
    size_t calls = 0;
    for (std::string line; std::getline(log, line);) {
        // The spaces keep out ListInhibitors, which this class calls itself while polling.
        calls += line.find(" Inhibit ") != std::string::npos ? 1 : 0;
    }
    return calls;
}

bool CMockLogind::WaitForInhibitorCount(size_t count) const {
    return PollUntil(
        [&] {
            const auto inhibitors = Inhibitors();
            // A failed query counts as not there yet and is tried again until the time is up.
            return inhibitors && inhibitors->size() == count;
        },
        kChangeTimeout);
}
