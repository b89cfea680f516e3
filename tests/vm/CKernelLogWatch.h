#pragma once

#include <chrono>
#include <string>

// Watches the kernel's log (/dev/kmsg) for a line, from the moment the watch is made.
class CKernelLogWatch {
public:
    CKernelLogWatch();
    ~CKernelLogWatch();
    CKernelLogWatch(const CKernelLogWatch&) = delete;
    CKernelLogWatch& operator=(const CKernelLogWatch&) = delete;

    // Whether a line holding `text` came within `timeout`.
    bool Await(const std::string& text, std::chrono::milliseconds timeout);

private:
    int m_log = -1;
};
