/*
 * Looks a printer's setting up in the environment; an unset variable ends the program with status
 * 2, while an empty one is returned as it is.
 */
#include "TestbedEnvironment.h"

#include <cstdio>
#include <cstdlib>

std::string TestbedVariable(TestbedPrinter printer, const std::string& name) {
    const std::string variable =
        (printer == TestbedPrinter::First ? "TESTBED_" : "TESTBED_SECOND_") + name;
    const char* value = std::getenv(variable.c_str());
    if (!value) {
        std::fprintf(stderr, "%s is not set: this program runs inside tests/vm/run-testbed.sh\n",
                     variable.c_str());
        std::exit(2);
    }
    return value;
}
