/*
 * Counts calls down with a compare-exchange loop, so that of several threads calling at once only
 * one sees the count at 1 and fails.
 */
#include "CFailingCall.h"

#include <cerrno>

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
} // namespace

void CFailingCall::FailOn(uint32_t call, int32_t error) {
    m_error.store(error, kRelaxed);
    m_callsLeft.store(call, kRelaxed);
}

bool CFailingCall::Fails() {
    uint32_t left = m_callsLeft.load(kRelaxed);
    while (left > 0 && !m_callsLeft.compare_exchange_weak(left, left - 1, kRelaxed)) {
    }
    // After FailOn(3, e) the calls see 3, 2 and 1, so the third fails; later ones see 0 and pass.
    if (left != 1) {
        return false;
    }
    errno = m_error.load(kRelaxed);
    return true;
}

void CFailingCall::Reset() {
    FailOn(0, 0);
}
