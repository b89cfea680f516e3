#pragma once

#include "CPrinterSimulator.h"
#include "CScopedVariable.h"
#include "CSimulatedUsbBus.h"
#include "CTempDir.h"

#include <gtest/gtest.h>

// Puts the program's executable in a temporary folder (so its settings file lives there) with
// the printer simulator as its port-I/O library, reset and ready, and a simulated USB bus, with
// no printer until the test adds one. The update history is kept in the folder too, and the
// machine shows no parallel port of its own.
class CEngineFixture : public testing::Test {
protected:
    CEngineFixture();
    ~CEngineFixture() override;

    std::string IniPath() const { return m_dir.File("update.ini"); }

    CTempDir m_dir;
    CScopedVariable m_stateHome{"XDG_STATE_HOME", m_dir.File("state")};
    CScopedVariable m_capture{"WINIO_SIM_CAPTURE", m_dir.File("capture.bin")};
    CPrinterSimulator m_printer;
    CSimulatedUsbBus m_usbBus;
};
