#pragma once

#include "TestbedEnvironment.h"

#include <cstdint>
#include <string>
#include <vector>

// Steers the test bed's FunctionFS printer and reads what it received. Each call returns
// once the printer has carried the order out; false when it did not.
class CPrinterControl {
public:
    CPrinterControl(std::string socketPath, std::string recordPath);
    // A printer that the test bed's /init started.
    static CPrinterControl FromEnvironment(TestbedPrinter printer = TestbedPrinter::First);

    bool TakeData() const;
    bool TakeNothing() const;
    bool HaltOnceAfter(uint64_t count) const;
    bool SetStatus(uint8_t status) const;
    bool ClearRecord() const;

    // The bytes received since the record was last cleared. The printer records a transfer
    // just after the host has seen it complete: this waits until the record holds
    // `expected` bytes or has stopped growing.
    std::vector<uint8_t> Received(size_t expected) const;

private:
    bool Order(const std::string& line) const;

    std::string m_socketPath;
    std::string m_recordPath;
};
