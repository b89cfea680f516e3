#pragma once

// The calling thread's last system error code (an errno value), kept apart from
// errno so that library calls made between a failure and its report cannot clobber it.
class CLastError {
public:
    static int Get();
    static void Set(int code);
    // Takes the current errno.
    static void SetFromErrno();
};
