#pragma once

#include <functional>
#include <string>
#include <thread>

// Changes a file while a program reads it, at a chosen read: each read of the file, by any
// process, waits until `change` has run with the read's number (from 1). Deterministic
// because the reader is held in the kernel meanwhile (fanotify's permission events, which
// need CAP_SYS_ADMIN).
class CChangeOnRead {
public:
    using Change = std::function<void(int read)>;

    CChangeOnRead(const std::string& path, Change change);
    ~CChangeOnRead();
    CChangeOnRead(const CChangeOnRead&) = delete;
    CChangeOnRead& operator=(const CChangeOnRead&) = delete;

    // False where this process may not hold reads.
    bool IsWatching() const { return m_fanotify >= 0; }

private:
    void Serve();
    // Lets each waiting read go on after its change.
    void AnswerReads();

    Change m_change;
    int m_fanotify = -1;
    int m_stop = -1;
    int m_reads = 0;
    std::thread m_thread;
};
