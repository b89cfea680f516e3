// Preloaded into the program: its wall clock steps back an hour once the file named by
// STEPPED_BACK_CLOCK_FILE exists, as when an administrator or a time service sets the clock
// back. The steady clock goes on as it is.

#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr time_t kStepBack = 3600;

using ClockGetTime = int (*)(clockid_t, timespec*);

} // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* time) {
    static const auto real = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(clock, time);
    const char* stepFile = std::getenv("STEPPED_BACK_CLOCK_FILE");
    if (result == 0 && clock == CLOCK_REALTIME && stepFile && access(stepFile, F_OK) == 0) {
        time->tv_sec -= kStepBack;
    }
    return result;
}
