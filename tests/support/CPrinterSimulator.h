#pragma once

#include "WinIoSim.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Steers the printer simulator "winio.dll". dlopen of one path yields one instance, so a
// test that also makes the tool load this library steers the printer the tool talks to.
class CPrinterSimulator {
public:
    explicit CPrinterSimulator(std::filesystem::path library = WINIO_SIM_PATH);
    ~CPrinterSimulator();
    CPrinterSimulator(const CPrinterSimulator&) = delete;
    CPrinterSimulator& operator=(const CPrinterSimulator&) = delete;

    void Reset();
    void SetStatus(uint8_t status);
    void SetBusyReads(uint32_t reads);
    void SetBusyPeriod(uint32_t everyBytes, std::chrono::microseconds busy);
    void SetNeverReady(bool never);
    void SetSwitchedOff(bool off);
    // The `call`th port read (write) from now fails with `error` in errno (0: none).
    void FailGetPortVal(uint32_t call, int error);
    void FailSetPortVal(uint32_t call, int error);
    uint64_t ReceivedCount();
    void Flush();
    // Where the simulator writes: $WINIO_SIM_CAPTURE, else beside the library.
    std::filesystem::path CapturePath() const;
    // Everything received since the last reset (flushes first).
    std::vector<uint8_t> Capture();

private:
    template <typename Function> Function Lookup(const char* name) const;

    std::filesystem::path m_library;
    void* m_handle = nullptr;
    decltype(&WinIoSim_Reset) m_reset = nullptr;
    decltype(&WinIoSim_SetStatus) m_setStatus = nullptr;
    decltype(&WinIoSim_SetBusyReads) m_setBusyReads = nullptr;
    decltype(&WinIoSim_SetBusyPeriod) m_setBusyPeriod = nullptr;
    decltype(&WinIoSim_SetNeverReady) m_setNeverReady = nullptr;
    decltype(&WinIoSim_SetSwitchedOff) m_setSwitchedOff = nullptr;
    decltype(&WinIoSim_FailGetPortVal) m_failGetPortVal = nullptr;
    decltype(&WinIoSim_FailSetPortVal) m_failSetPortVal = nullptr;
    decltype(&WinIoSim_ReceivedCount) m_receivedCount = nullptr;
    decltype(&WinIoSim_Flush) m_flush = nullptr;
};
