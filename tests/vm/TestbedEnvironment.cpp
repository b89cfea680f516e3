/*
 * Ends the process with status 2 when the variable is missing; an empty value is returned
 * unchanged.
 */
#include "TestbedEnvironment.h"

#include <cstdio>
#include <cstdlib>

std::string TestbedVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) {
        std::fprintf(stderr, "%s is not set: this program runs inside tests/vm/run-testbed.sh\n",
                     name);
        std::exit(2);
    }
    return value;
}
