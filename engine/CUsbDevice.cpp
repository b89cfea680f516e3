#include "engine/CUsbDevice.h"

#include "platform/CLastError.h"
#include "platform/CPrinterTargets.h"

#include <cerrno>

CUsbDevice::CUsbDevice() {
    m_port.SetInterfaceGuid(&GUID_DEVINTERFACE_USBPRINT);
}

bool CUsbDevice::Choose(const std::string& device) {
    m_port.PinDevice({});
    m_szNamed = device;
    m_szChosen.clear();
    m_bChosenFound = true;
    if (device.empty()) {
        return true;
    }
    for (const auto& printer : CPrinterTargets::ListUsbPrinters()) {
        if (printer.szDevice == device) {
            m_port.PinDevice(printer.szDevicePath);
            m_szChosen = printer.szDescription;
            return true;
        }
    }
    m_szChosen = device;
    m_bChosenFound = false;
    CLastError::Set(ENODEV);
    return false;
}

CPrinterDevice::OpenResult CUsbDevice::Open() {
    if (!m_bChosenFound) {
        CLastError::Set(ENODEV);
        return OpenResult::Failed;
    }
    return m_port.Open() ? OpenResult::Opened : OpenResult::Failed;
}

std::string CUsbDevice::Target() {
    const std::string path = m_port.GetDevicePath();
    if (!path.empty()) {
        return CPrinterTargets::DescribeUsbTarget(path);
    }
    return m_szChosen.empty() ? "USB: no printer found" : m_szChosen;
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
