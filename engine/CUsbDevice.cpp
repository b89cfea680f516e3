#include "engine/CUsbDevice.h"

#include "platform/CLastError.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

CUsbDevice::CUsbDevice() {
    m_port.SetInterfaceGuid(&GUID_DEVINTERFACE_USBPRINT);
}

bool CUsbDevice::Choose(const std::string& device) {
    m_port.PinDevice({});
    m_choice.reset();
    m_szNamed = device;
    m_szNamedPrinter.clear();
    m_bNamedFound = true;
    if (device.empty()) {
        return true;
    }
    for (const auto& printer : CPrinterTargets::ListUsbPrinters()) {
        if (printer.szDevice == device) {
            m_port.PinDevice(printer.szDevicePath);
            m_szNamedPrinter = printer.szDescription;
            return true;
        }
    }
    m_szNamedPrinter = device;
    m_bNamedFound = false;
    CLastError::Set(ENODEV);
    return false;
}

// The driver's discovery takes a preferred printer, else the only one present; the person's
// choice is pinned for one open only, since its lpN may change while the program runs.
CPrinterDevice::OpenResult CUsbDevice::Open() {
    if (!m_bNamedFound) {
        CLastError::Set(ENODEV);
        return OpenResult::Failed;
    }
    if (m_port.Open()) {
        return OpenResult::Opened;
    }
    if (!m_szNamed.empty() || CLastError::Get() != ENOTUNIQ) {
        return OpenResult::Failed;
    }
    const std::string chosen = PathOfChoice();
    if (chosen.empty()) {
        CLastError::Set(ENOTUNIQ);
        return OpenResult::Failed;
    }
    m_port.PinDevice(chosen);
    const bool opened = m_port.Open() != 0;
    m_port.PinDevice({});
    return opened ? OpenResult::Opened : OpenResult::Failed;
}

std::string CUsbDevice::Target() {
    const std::string path = m_port.GetDevicePath();
    if (!path.empty()) {
        return CPrinterTargets::DescribeUsbTarget(path);
    }
    if (!m_szNamedPrinter.empty()) {
        return m_szNamedPrinter;
    }
    return PrintersToChooseFrom().empty() ? "USB: no printer found"
                                          : "USB: several printers, none chosen";
}

std::string CUsbDevice::Device() {
    const std::string path = m_port.GetDevicePath();
    return path.empty() ? m_szNamed : CPrinterTargets::UsbPrinterAt(path).szDevice;
}

int32_t CUsbDevice::Send(const uint8_t* bytes, uint32_t count) {
    return m_port.Send(bytes, count);
}

std::optional<uint8_t> CUsbDevice::ReadStatus() {
    uint8_t status = 0;
    return m_port.ReadStatus(status) ? std::optional<uint8_t>(status) : std::nullopt;
}

std::vector<CPrinterTargets::UsbPrinter> CUsbDevice::PrintersToChooseFrom() {
    if (!m_szNamed.empty() || !PathOfChoice().empty()) {
        return {};
    }
    std::vector<CPrinterTargets::UsbPrinter> printers = CPrinterTargets::ListUsbPrinters();
    if (printers.size() < 2) {
        printers.clear();
    }
    return printers;
}

void CUsbDevice::ChoosePrinter(const std::string& devicePath) {
    const std::vector<CPrinterTargets::UsbPrinter> printers = CPrinterTargets::ListUsbPrinters();
    const auto chosen = std::find_if(printers.begin(), printers.end(), [&](const auto& printer) {
        return printer.szDevicePath == devicePath;
    });
    if (chosen == printers.end()) {
        m_choice.reset();
        return;
    }
    m_choice = Choice{KeyOf(*chosen), KeysOf(printers)};
}

// A printer that comes back, under whatever lpN, keeps the choice; one that was not there when
// the person chose may be the one meant now, and the choice is forgotten.
bool CUsbDevice::ForgetLapsedChoice(const std::vector<CPrinterTargets::UsbPrinter>& present) {
    if (!m_choice) {
        return false;
    }
    const std::vector<std::string> keys = KeysOf(present);
    if (std::includes(m_choice->among.begin(), m_choice->among.end(), keys.begin(), keys.end())) {
        return false;
    }
    m_choice.reset();
    return true;
}

// Taken as the only printer present, or by a choice since forgotten, the printer open now is
// not the one meant once several are present again.
bool CUsbDevice::IsOpenPrinterStale() {
    const std::string open = m_port.GetDevicePath();
    if (open.empty() || !m_szNamed.empty() || CUsbPort::IsPreferredDevice(open)) {
        return false;
    }
    const std::vector<CPrinterTargets::UsbPrinter> present = CPrinterTargets::ListUsbPrinters();
    ForgetLapsedChoice(present);
    if (present.size() < 2) {
        return false;
    }
    const auto opened = std::find_if(present.begin(), present.end(), [&](const auto& printer) {
        return printer.szDevicePath == open;
    });
    return !m_choice || opened == present.end() || KeyOf(*opened) != m_choice->key;
}

std::string CUsbDevice::KeyOf(const CPrinterTargets::UsbPrinter& printer) {
    if (printer.szSerialNumber.empty()) {
        return "at " + printer.szDevicePath;
    }
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", printer.wVendorId, printer.wProductId);
    return std::string("serial ") + ids + " " + printer.szSerialNumber;
}

std::vector<std::string>
CUsbDevice::KeysOf(const std::vector<CPrinterTargets::UsbPrinter>& printers) {
    std::vector<std::string> keys;
    for (const auto& printer : printers) {
        keys.push_back(KeyOf(printer));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::string CUsbDevice::PathOfChoice() {
    const std::vector<CPrinterTargets::UsbPrinter> present = CPrinterTargets::ListUsbPrinters();
    if (ForgetLapsedChoice(present) || !m_choice) {
        return {};
    }
    for (const auto& printer : present) {
        if (KeyOf(printer) == m_choice->key) {
            return printer.szDevicePath;
        }
    }
    return {};
}
