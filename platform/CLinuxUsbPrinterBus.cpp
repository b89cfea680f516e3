#include "platform/CLinuxUsbPrinterBus.h"

#include "platform/CLastError.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr char kClassFolder[] = "/sys/class/usbmisc/";
constexpr char kNodeFolder[] = "/dev/usb/";
constexpr char kNamePrefix[] = "lp";

// usblp keeps at most this much of a device id.
constexpr size_t kDeviceIdSize = 1024;

// The first line of a sysfs attribute of at most `size` bytes, without its line end.
std::optional<std::string> ReadAttribute(const std::string& file, size_t size = 64) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::vector<char> text(size);
    const ssize_t length = read(fd, text.data(), text.size());
    close(fd);
    if (length <= 0) {
        return std::nullopt;
    }
    const std::string value(text.data(), static_cast<size_t>(length));
    return value.substr(0, value.find_first_of("\r\n"));
}

// The interface that usblp serves sits below the USB device that has the ids; how many
// levels lie between depends on the kernel, so the walk stops at the first folder with ids.
std::optional<std::string> UsbDeviceFolderAbove(const std::string& classEntry) {
    char resolved[PATH_MAX];
    if (!realpath(classEntry.c_str(), resolved)) {
        return std::nullopt;
    }
    std::string folder = resolved;
    for (size_t slash = folder.rfind('/'); slash != std::string::npos && slash > 0;
         slash = folder.rfind('/')) {
        folder.erase(slash);
        if (access((folder + "/idVendor").c_str(), R_OK) == 0) {
            return folder;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<unsigned> CLinuxUsbPrinterBus::PrinterNumber(const std::string& name) {
    const std::string_view prefix = kNamePrefix;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    unsigned number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || *first == '+') {
        return std::nullopt;
    }
    return number;
}

std::vector<unsigned> CLinuxUsbPrinterBus::PresentPrinterNumbers() {
    std::vector<unsigned> numbers;
    DIR* folder = opendir(kClassFolder);
    if (!folder) {
        return numbers;
    }
    while (const dirent* entry = readdir(folder)) {
        if (const auto number = PrinterNumber(entry->d_name)) {
            numbers.push_back(*number);
        }
    }
    closedir(folder);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::optional<std::string> CLinuxUsbPrinterBus::DevicePathOf(unsigned number) {
    const std::string name = kNamePrefix + std::to_string(number);
    const auto device = UsbDeviceFolderAbove(kClassFolder + name);
    if (!device) {
        return std::nullopt;
    }
    const auto vendor = ReadAttribute(*device + "/idVendor");
    const auto product = ReadAttribute(*device + "/idProduct");
    if (!vendor || !product) {
        return std::nullopt;
    }
    return "usb#vid_" + *vendor + "&pid_" + *product + "#" + name;
}

std::vector<std::string> CLinuxUsbPrinterBus::ListDevicePaths(const GUID& interfaceClass) {
    std::vector<std::string> paths;
    if (interfaceClass != GUID_DEVINTERFACE_USBPRINT) {
        return paths;
    }
    for (const unsigned number : PresentPrinterNumbers()) {
        if (auto path = DevicePathOf(number)) {
            paths.push_back(std::move(*path));
        }
    }
    return paths;
}

int CLinuxUsbPrinterBus::Open(const std::string& devicePath) {
    const std::string name = devicePath.substr(devicePath.rfind('#') + 1);
    if (!PrinterNumber(name)) {
        CLastError::Set(ENOENT);
        return -1;
    }
    // usblp admits one opener: another holder makes this fail with EBUSY. Not O_NONBLOCK:
    // a write that may not wait is counted by usblp as taken before the printer took it,
    // and the transfer's own result is never read.
    const int fd = open((kNodeFolder + name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        CLastError::SetFromErrno();
        return fd;
    }
    if (const auto device = UsbDeviceFolderAbove(kClassFolder + name)) {
        const int count = open((*device + "/urbnum").c_str(), O_RDONLY | O_CLOEXEC);
        if (count >= 0) {
            const std::lock_guard lock(m_mutex);
            m_transferCounts[fd] = count;
        }
    }
    return fd;
}

void CLinuxUsbPrinterBus::Close(int handle) {
    {
        const std::lock_guard lock(m_mutex);
        if (const auto count = m_transferCounts.find(handle); count != m_transferCounts.end()) {
            close(count->second);
            m_transferCounts.erase(count);
        }
    }
    close(handle);
}

// usblp keeps no input that a write could be confused by.
void CLinuxUsbPrinterBus::Purge(int) {}

// EINTR is handed on, never retried: the signal is how a stop or a stall ends the wait.
int64_t CLinuxUsbPrinterBus::Write(int handle, const uint8_t* bytes, size_t count) {
    const ssize_t taken = write(handle, bytes, count);
    if (taken < 0) {
        CLastError::SetFromErrno();
    }
    return taken;
}

int CLinuxUsbPrinterBus::WaitForTransferEnd(int handle) {
    pollfd entry{handle, POLLOUT, 0};
    int ready = poll(&entry, 1, 0);
    const bool running = ready == 0;
    if (running) {
        ready = poll(&entry, 1, -1);
    }
    if (ready < 0) {
        CLastError::SetFromErrno();
        return -1;
    }
    if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        CLastError::Set(ENODEV);
        return -1;
    }
    return running ? 1 : 0;
}

// The kernel keeps the count in a signed int and prints it in decimal.
std::optional<uint32_t> CLinuxUsbPrinterBus::CountTransfers(int handle) {
    const std::lock_guard lock(m_mutex);
    const auto count = m_transferCounts.find(handle);
    if (count == m_transferCounts.end()) {
        return std::nullopt;
    }
    char text[24];
    const ssize_t length = pread(count->second, text, sizeof text - 1, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text, text + length, value);
    if (error != std::errc() || end == text) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string CLinuxUsbPrinterBus::ReadDeviceId(const std::string& devicePath) {
    const std::string name = devicePath.substr(devicePath.rfind('#') + 1);
    if (!PrinterNumber(name)) {
        return {};
    }
    return ReadAttribute(kClassFolder + name + "/device/ieee1284_id", kDeviceIdSize)
        .value_or(std::string());
}

// The USB device's own attribute, beside its ids.
std::string CLinuxUsbPrinterBus::ReadSerialNumber(const std::string& devicePath) {
    const std::string name = devicePath.substr(devicePath.rfind('#') + 1);
    if (!PrinterNumber(name)) {
        return {};
    }
    const auto device = UsbDeviceFolderAbove(kClassFolder + name);
    return device ? ReadAttribute(*device + "/serial", 256).value_or(std::string()) : std::string();
}

uint8_t CLinuxUsbPrinterBus::ReadStatus(int handle, uint8_t& status) {
    // The driver writes a whole int, the status byte sign-extended.
    int value = 0;
    if (ioctl(handle, LPGETSTATUS, &value) != 0) {
        CLastError::SetFromErrno();
        return 0;
    }
    status = static_cast<uint8_t>(value & 0xFF);
    return 1;
}
