#pragma once

#include <linux/usb/ch9.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <string>

// A USB printer written in user space on FunctionFS: one printer-class interface (class 7,
// subclass 1, bidirectional protocol 2) with a bulk OUT and a bulk IN endpoint. It answers
// the class requests of the host's printer driver (GET_DEVICE_ID, GET_PORT_STATUS,
// SOFT_RESET), writes every byte the host sends to a record file, and misbehaves on request:
// it takes nothing, or halts its OUT endpoint once and clears the halt itself.
// The halt is timed by the host's driver's own log: run it inside the host's machine.
//
// Like a device, it serves until the power goes: its threads run for the whole process.
class CFunctionFsPrinter {
public:
    // `functionFsDir` is a mounted FunctionFS instance. The descriptors are written when
    // this returns, so the gadget can then be bound to a controller. Throws
    // std::system_error when FunctionFS refuses.
    CFunctionFsPrinter(const std::string& functionFsDir, const std::string& recordPath);
    CFunctionFsPrinter(const CFunctionFsPrinter&) = delete;
    CFunctionFsPrinter& operator=(const CFunctionFsPrinter&) = delete;

    void TakeData();
    // Returns once no read of the OUT endpoint is pending: from then on the host's
    // transfers wait.
    void TakeNothing();
    // Once the record holds `count` bytes, fails exactly one of the host's transfers by
    // halting the OUT endpoint, then clears the halt and takes data again.
    void HaltOnceAfter(uint64_t count);
    void SetStatus(uint8_t status);
    void ClearRecord();

private:
    enum class Mode { Take, Nothing, HaltOnce };

    void WriteDescriptors();
    void ServeControlRequests();
    void Answer(const usb_ctrlrequest& setup);
    void Reply(const void* bytes, size_t count);
    void Acknowledge();
    void Stall(bool toHost);
    void ReadData();
    void WaitUntilAllowedToRead();
    void Record(const uint8_t* bytes, size_t count);
    uint64_t Recorded();
    bool HaltIsDue();
    void HaltOnce();

    std::string m_functionFsDir;
    int m_ep0 = -1;
    int m_out = -1;
    int m_record = -1;
    pthread_t m_reader{};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Mode m_mode = Mode::Take;
    bool m_readPending = false;
    uint64_t m_haltAfter = 0;
    uint64_t m_recorded = 0;
    uint8_t m_status = 0;
};
