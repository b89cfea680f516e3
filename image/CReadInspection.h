#pragma once

#include "image/CImageInspection.h"
#include "platform/CImageFile.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

// Inspects an image while it is read: the S-record check and the SHA-256 each go over every
// piece on a thread of their own while the next piece is read. Where a thread cannot be
// started, its part runs on the reading thread once the file is in. What it finds does not
// depend on the pieces or their timing; what a part of a whole read throws (no memory) is
// thrown again on the reading thread by End, as it would be were the parts run there.
class CReadInspection final : public CImageFile::Follower {
public:
    // `inspection` takes the hash and the records of a whole read.
    explicit CReadInspection(CImageInspection& inspection);
    ~CReadInspection() override;
    CReadInspection(const CReadInspection&) = delete;
    CReadInspection& operator=(const CReadInspection&) = delete;

    void Begin(const uint8_t* bytes, uint64_t size) override;
    void Arrived(uint64_t count) override;
    void End(bool whole) override;

private:
    enum class State { Idle, Reading, Whole, Dropped };
    using Job = void (CReadInspection::*)();

    // A part of the inspection and the thread it runs on, if it has one.
    struct Part {
        Job job;
        std::thread thread;
        std::exception_ptr failure;
    };

    void Start(Part& part);
    void Run(Part& part) noexcept;
    void Join(Part& part, bool whole);
    void Hash();
    void Check();
    // Waits for the bytes after `done`: false once the read is dropped, true once it is whole
    // and all of it has gone to `step`.
    template <typename Step> bool Follow(Step step);

    CImageInspection& m_inspection;
    const uint8_t* m_pBytes = nullptr;
    uint64_t m_nSize = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_nArrived = 0;
    State m_state = State::Idle;
    Part m_hash{&CReadInspection::Hash, {}, {}};
    Part m_check{&CReadInspection::Check, {}, {}};
};
