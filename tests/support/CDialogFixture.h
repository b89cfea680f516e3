#pragma once

#include "CMessageBoxAnswerer.h"
#include "CPrinterSimulator.h"
#include "CTempDir.h"

#include <gtest/gtest.h>

// Puts the program's executable in a temporary folder (so its settings file lives
// there) with the printer simulator as its port-I/O library, reset and ready.
class CDialogFixture : public testing::Test {
protected:
    CDialogFixture();
    ~CDialogFixture() override;

    std::string IniPath() const { return m_dir.File("update.ini"); }

    CTempDir m_dir;
    CPrinterSimulator m_printer;
    CMessageBoxAnswerer m_boxes;
};
