/*
 * Hashes and checks an image on two threads while the reading thread still fills its buffer. Begin
 * starts them, Arrived publishes the number of bytes in so far, and End publishes the outcome and
 * joins them. Each worker loops in Follow, which hands on new bytes with the mutex released. The
 * two write different members of the inspection, so their results need no lock and can be read
 * after End.
 */
#include "image/CReadInspection.h"

#include "image/CSRecordCheck.h"
#include "image/CSha256.h"

#include <functional>
#include <system_error>
#include <utility>

CReadInspection::CReadInspection(CImageInspection& inspection) : m_inspection(inspection) {}

CReadInspection::~CReadInspection() {
    // Without End the threads would still be waiting, and destroying a joinable std::thread
    // terminates the program.
    if (m_state == State::Reading) {
        End(false);
    }
}

void CReadInspection::Begin(const uint8_t* bytes, uint64_t size) {
    m_pBytes = bytes;
    m_nSize = size;
    {
        const std::lock_guard lock(m_mutex);
        m_nArrived = 0;
        m_state = State::Reading;
    }
    // Started after the state is Reading: in Idle, Follow would return true at once with no bytes
    // seen.
    Start(m_hash);
    Start(m_check);
}

void CReadInspection::Arrived(uint64_t count) {
    {
        const std::lock_guard lock(m_mutex);
        m_nArrived = count;
    }
    m_changed.notify_all();
}

void CReadInspection::End(bool whole) {
    {
        const std::lock_guard lock(m_mutex);
        m_state = whole ? State::Whole : State::Dropped;
    }
    m_changed.notify_all();
    // Both parts are joined before either failure is thrown on, so no thread is left using the
    // buffer.
    Join(m_hash, whole);
    Join(m_check, whole);
    // A dropped read is inspected by nobody: what its parts threw goes with it.
    for (Part* part : {&m_hash, &m_check}) {
        const std::exception_ptr failure = std::exchange(part->failure, nullptr);
        if (failure && whole) {
            std::rethrow_exception(failure);
        }
    }
}

void CReadInspection::Start(Part& part) {
    try {
        part.thread = std::thread(&CReadInspection::Run, this, std::ref(part));
    } catch (const std::system_error&) {
        // Runs on the reading thread once the file is in.
    }
}

void CReadInspection::Run(Part& part) noexcept {
    try {
        (this->*part.job)();
    } catch (...) {
        // An exception leaving a thread's function would end the program, so it is kept for End.
        part.failure = std::current_exception();
    }
}

void CReadInspection::Join(Part& part, bool whole) {
    if (part.thread.joinable()) {
        part.thread.join();
    } else if (whole) {
        // The state is already Whole, so Follow does not wait and hands over the entire file in
        // one step.
        Run(part);
    }
}

void CReadInspection::Hash() {
    CSha256 digest;
    uint64_t done = 0;
    if (Follow([&](uint64_t arrived) {
            digest.Add(m_pBytes + done, arrived - done);
            done = arrived;
        })) {
        m_inspection.szSha256 = digest.Finish();
    }
}

void CReadInspection::Check() {
    CSRecordCheck check(m_pBytes, m_nSize);
    if (Follow([&](uint64_t arrived) { check.Advance(arrived); })) {
        m_inspection.records = check.Finish();
    }
}

template <typename Step> bool CReadInspection::Follow(Step step) {
    uint64_t done = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_nArrived > done || m_state != State::Reading; });
        if (m_state == State::Dropped) {
            return false;
        }
        // Tested after the step's bytes, not on Whole alone: with 100 done, 150 arrived and the
        // state Whole, step(150) still runs, and the next round returns true.
        if (m_nArrived == done) {
            return true;
        }
        // The step gets this copy, since m_nArrived may grow while the mutex is released.
        done = m_nArrived;
        lock.unlock();
        step(done);
        lock.lock();
    }
}
