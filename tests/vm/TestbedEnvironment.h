#pragma once

#include <string>

// A setting that the test bed's /init exports to the program under test; the program ends
// with a message when it runs outside the test bed.
std::string TestbedVariable(const char* name);
