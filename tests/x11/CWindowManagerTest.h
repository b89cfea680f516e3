#pragma once

#include "CChildProcess.h"
#include "CDisplayClient.h"
#include "CProgramCopy.h"
#include "CWindowImage.h"
#include "CWindowManager.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QPoint>
#include <QRect>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGuiApplication;

// The program as a person meets it: a real X server with a window manager (openbox), and
// keys and clicks sent through the server (xdotool), so every event takes a person's path.
class CWindowManagerTest : public ::testing::Test {
protected:
    // Generous for a sanitizer build; the program itself needs far less.
    static constexpr std::chrono::milliseconds kTimeout{30'000};

    // Fonts for laying out the window's template as the program does.
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override;
    void TearDown() override;

    void Xdotool(std::vector<std::string> arguments);
    void Press(const std::string& keys);
    // For failure messages: which window has the focus, and what the program said.
    std::string DescribeActiveWindow();

    // Starts the program and waits until its window is shown with the focus.
    void StartProgram(CProgramCopy::Streams streams = CProgramCopy::Streams::Output);
    // Closing the window ends the program; a clean exit also means no sanitizer report.
    void ExpectEndsWhenClosed();
    void WaitUntilShown();
    // The window that holds the focus once it is no longer the main one.
    xcb_window_t WaitForOtherActiveWindow(std::chrono::milliseconds timeout = kTimeout);
    bool WaitForMainWindowActive();
    bool IsAboveMainWindow(xcb_window_t window);
    // Load has the focus: Return opens the file dialog, whose name field takes the path.
    void LoadThroughTheFileDialog(const std::string& path);

    // A control of the window's template, in the window's pixels, laid out from the same
    // units and font as the program's.
    static QRect InWindow(const QRect& units);
    // Clicks a control a little way in from its right edge (where a right-aligned radio mark
    // lies).
    void Click(const QRect& units, int fromRight);
    void ClickInWindow(QPoint point);
    std::optional<CWindowImage> Shot();
    // The window once what it shows meets the condition; nothing if it never does.
    std::optional<CWindowImage> WaitForShot(const std::function<bool(const CWindowImage&)>& shows);
    // A button's text is black while it is enabled and grey while it is disabled.
    static bool IsEnabled(const CWindowImage& image, const QRect& button);

    CDisplayClient m_display;
    CProgramCopy m_program;
    std::unique_ptr<CWindowManager> m_manager;
    std::unique_ptr<CChildProcess> m_process;
    xcb_window_t m_window = XCB_WINDOW_NONE;

private:
    static QGuiApplication* s_gui;
};
