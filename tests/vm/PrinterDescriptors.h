#pragma once

#include <cstdint>
#include <vector>

// What the test bed's FunctionFS printer tells the host about itself.

// The FunctionFS descriptors, for full and high speed: one printer-class interface (class
// 7, subclass 1, bidirectional protocol 2) with a bulk OUT endpoint (ep1) and a bulk IN
// endpoint (ep2).
std::vector<uint8_t> PrinterDescriptors();
// The FunctionFS strings: the interface's name, in US English.
std::vector<uint8_t> PrinterStrings();
// The answer to GET_DEVICE_ID: the IEEE 1284 device id, led by its length in two bytes,
// high byte first.
std::vector<uint8_t> PrinterDeviceIdReply();
