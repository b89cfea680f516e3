#pragma once

#include <chrono>
#include <thread>

// Checks a condition until it holds or the time-out passes; returns whether it held. The
// pause between checks only spares the CPU: the condition itself is what the caller waits for.
template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
