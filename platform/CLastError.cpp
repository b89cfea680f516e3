/*
 * Keeps one error code per thread, apart from errno, which later calls may overwrite.
 */
#include "platform/CLastError.h"

#include <cerrno>

namespace {
thread_local int t_lastError = 0;
}

int CLastError::Get() {
    return t_lastError;
}

void CLastError::Set(int code) {
    t_lastError = code;
}

void CLastError::SetFromErrno() {
    t_lastError = errno;
}
