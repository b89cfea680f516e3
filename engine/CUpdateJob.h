#pragma once

#include "engine/CFirmwareImage.h"
#include "engine/CPrinterLink.h"
#include "history/CUpdateHistory.h"

#include <atomic>
#include <chrono>
#include <cstdint>

// One update, the same for the window and the command line: keeps the machine awake, sends the
// image through the link, tells how it ended and writes its line in the update history. The
// caller owns the thread it sends on, and reads the progress from the link on its own timer.
class CUpdateJob {
public:
    struct Outcome {
        CUpdateHistory::Result result = CUpdateHistory::Result::Failed;
        // For a failed update: the system error code.
        int error = 0;
        uint32_t bytesSent = 0;
        // Whether the history line was written.
        bool recorded = false;
    };

    explicit CUpdateJob(CPrinterLink& link) : m_link(link) {}

    // Before the send, on the thread that opened the link: what goes where, as the history line
    // names it.
    void Begin(const CFirmwareImage& image);
    // On the sending thread, after Begin: the whole send of the image's bytes, then the history
    // line. A link that closed meanwhile fails the update as a printer that is gone (ENODEV).
    Outcome Run(const uint8_t* bytes, uint32_t count);
    // From any thread: the running send ends within milliseconds and counts as stopped, and so
    // does any later one.
    void Stop();

private:
    void RecordCheck(const CImageInspection& inspection);
    Outcome Finish(int32_t sent, int error);

    CPrinterLink& m_link;
    CUpdateHistory::Entry m_record;
    std::chrono::steady_clock::time_point m_started;
    std::atomic<bool> m_bStopAsked{false};
};
