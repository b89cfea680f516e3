#include "image/CReadInspection.h"

#include "image/CSRecordCheck.h"
#include "image/CSha256.h"

#include <system_error>

CReadInspection::CReadInspection(CImageInspection& inspection) : m_inspection(inspection) {}

CReadInspection::~CReadInspection() {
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
    m_hashThread = Start(&CReadInspection::Hash);
    m_checkThread = Start(&CReadInspection::Check);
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
    Join(m_hashThread, &CReadInspection::Hash, whole);
    Join(m_checkThread, &CReadInspection::Check, whole);
}

std::thread CReadInspection::Start(Job job) {
    try {
        return std::thread(job, this);
    } catch (const std::system_error&) {
        return {};
    }
}

void CReadInspection::Join(std::thread& thread, Job job, bool whole) {
    if (thread.joinable()) {
        thread.join();
    } else if (whole) {
        (this->*job)();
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
        if (m_nArrived == done) {
            return true;
        }
        done = m_nArrived;
        lock.unlock();
        step(done);
        lock.lock();
    }
}
