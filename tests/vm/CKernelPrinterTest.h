#pragma once

#include "CGadgetConnection.h"
#include "CPrinterControl.h"

#include <gtest/gtest.h>

#include <cstdint>

// A case against the test bed's printer: each starts with the printer plugged in, taking
// data, ready, and with nothing received yet.
class CKernelPrinterTest : public testing::Test {
protected:
    // Online, not busy, no error, paper in.
    static constexpr uint8_t kReady = 0x98;

    void SetUp() override;

    CPrinterControl m_printer = CPrinterControl::FromEnvironment();
    CGadgetConnection m_gadget = CGadgetConnection::FromEnvironment();
};
