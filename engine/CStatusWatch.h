#pragma once

#include "engine/CPrinterLink.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

// Reads the printer's status on a thread of its own: usblp waits up to 5 s for a printer that
// does not answer, and no signal cuts that wait short, so neither the window nor a send may
// wait for it. A failed read is asked once more after kRetryDelay; a second failure reports
// the status as lost, and it is not asked again until Forget. A read asks the device of the
// interface chosen when it was requested, even when another is chosen while it runs.
class CStatusWatch {
public:
    enum class Answer { None, Status, Lost };
    static constexpr auto kRetryDelay = std::chrono::milliseconds(1000);

    // The thread starts here, with the calling thread's signal mask.
    explicit CStatusWatch(std::shared_ptr<CPrinterLink> link);
    // Waits for a read under way only when its device answers at once; otherwise the thread ends
    // on its own once the bus lets the read return, and the link is kept to the process's end.
    ~CStatusWatch();
    CStatusWatch(const CStatusWatch&) = delete;
    CStatusWatch& operator=(const CStatusWatch&) = delete;

    // Starts a read unless one runs or the status was lost.
    void Request();
    // The answer of the last read that ended, once; None until one has.
    Answer Take(uint8_t& status);
    // The port was closed: what a running read finds is dropped, its pause before a second try
    // ends at once, and the status may be asked for again.
    void Forget();

private:
    struct Shared;
    static void Run(const std::shared_ptr<Shared>& shared,
                    const std::shared_ptr<CPrinterLink>& link);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<CPrinterLink> m_pLink;
    std::thread m_thread;
};
