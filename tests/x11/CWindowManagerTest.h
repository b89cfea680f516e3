#pragma once

#include "CChildProcess.h"
#include "CDisplayClient.h"
#include "CProgramCopy.h"
#include "CWindowManager.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The program as a person meets it: a real X server with a window manager (openbox), and
// keys and clicks sent through the server (xdotool), so every event takes a person's path.
class CWindowManagerTest : public ::testing::Test {
protected:
    // Generous for a sanitizer build; the program itself needs far less.
    static constexpr std::chrono::milliseconds kTimeout{30'000};

    void SetUp() override;
    void TearDown() override;

    void Xdotool(std::vector<std::string> arguments);

    CDisplayClient m_display;
    CProgramCopy m_program;
    std::unique_ptr<CWindowManager> m_manager;
    std::unique_ptr<CChildProcess> m_process;
    xcb_window_t m_window = XCB_WINDOW_NONE;
};
