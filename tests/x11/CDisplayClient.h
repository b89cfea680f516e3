#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A test's own connection to the X server: it looks at the windows of the programs under test
// and stands for other programs, owning windows of its own.
class CDisplayClient {
public:
    CDisplayClient();
    ~CDisplayClient();
    CDisplayClient(const CDisplayClient&) = delete;
    CDisplayClient& operator=(const CDisplayClient&) = delete;

    bool Connected() const;
    xcb_connection_t* Connection() const { return m_connection; }
    xcb_atom_t Intern(const char* name);

    xcb_window_t CreateWindow(bool mapped, xcb_window_t parent = XCB_WINDOW_NONE);
    // A mapped window on top of the stack that covers the given top-level window.
    xcb_window_t CreateWindowOver(xcb_window_t other);
    void Unmap(xcb_window_t window);
    // Asks the window's owner to close it, as a window manager's close button does.
    void Close(xcb_window_t window);

    void SetMark(xcb_window_t window, uint32_t value);
    // Sets a 32-bit property as a window manager or another program would.
    void SetProperty(xcb_window_t window, const char* name, xcb_atom_t type,
                     const std::vector<uint32_t>& values);
    void DeleteProperty(xcb_window_t window, const char* name);
    xcb_window_t Root() const { return m_root; }
    std::optional<uint32_t> ReadMark(xcb_window_t window);
    // Top-level windows whose mark is 1.
    std::vector<xcb_window_t> MarkedWindows();

    uint8_t MapState(xcb_window_t window);
    // What a window manager publishes on the root; none or empty without one.
    xcb_window_t ActiveWindow();
    std::vector<xcb_window_t> ClientsBottomFirst();
    bool HasWindowManager();
    std::string Title(xcb_window_t window);
    // The class part of WM_CLASS, by which docks match a window to its menu entry.
    std::string WindowClass(xcb_window_t window);
    // Position in the root's stacking order, bottom-most first.
    std::ptrdiff_t StackIndex(xcb_window_t window);

    // Starts collecting the events of the root's children.
    void WatchRoot();
    // Since WatchRoot; each call takes the events collected so far.
    std::vector<xcb_client_message_event_t> ClientMessagesTo(xcb_window_t window);
    std::vector<xcb_window_t> WindowsMapped();

    void Sync();

private:
    using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

    std::vector<Event> TakeEvents(uint8_t type);
    std::string TextProperty(xcb_window_t window, const char* name, xcb_atom_t type);
    std::vector<xcb_window_t> WindowsOnRoot(const char* property);
    std::vector<xcb_window_t> WindowsOn(xcb_window_t window, const char* property);

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_mark = XCB_ATOM_NONE;
};
