#pragma once

#include <string>

// The test bed's two printers: the first is plugged in when the program under test starts,
// the second waits unplugged on a controller of its own.
enum class TestbedPrinter { First, Second };

// A setting of one printer that the test bed's /init exports to the program under test:
// TESTBED_<name> for the first, TESTBED_SECOND_<name> for the second. The program ends with a
// message when it runs outside the test bed.
std::string TestbedVariable(TestbedPrinter printer, const std::string& name);
