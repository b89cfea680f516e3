#include "engine/CSerialDevice.h"

#include "platform/CLastError.h"

#include <cerrno>

bool CSerialDevice::Choose(const std::string& device) {
    if (device.empty()) {
        return true;
    }
    CLastError::Set(ENODEV);
    return false;
}

CPrinterDevice::OpenResult CSerialDevice::Open() {
    CLastError::Set(ENODEV);
    return OpenResult::Failed;
}

int32_t CSerialDevice::Send(const uint8_t* /*bytes*/, uint32_t /*count*/) {
    CLastError::Set(ENODEV);
    return 0;
}
