#pragma once

#include "CMessageBoxAnswerer.h"
#include "CPrinterSimulator.h"
#include "CSimulatedUsbBus.h"
#include "CTempDir.h"

#include <gtest/gtest.h>

// Puts the program's executable in a temporary folder (so its settings file lives
// there) with the printer simulator as its port-I/O library, reset and ready, and a
// simulated USB bus, with no printer until the test adds one.
class CDialogFixture : public testing::Test {
protected:
    CDialogFixture();
    ~CDialogFixture() override;

    std::string IniPath() const { return m_dir.File("update.ini"); }

    CTempDir m_dir;
    CPrinterSimulator m_printer;
    CSimulatedUsbBus m_usbBus;
    CMessageBoxAnswerer m_boxes;
};
