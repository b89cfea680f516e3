#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

// Marks the program's main window on the X server and, on a second start, finds and brings
// forward a window marked by any program and hands it the files that start was given. Without
// an X server every call does nothing.
class CSingleInstance {
public:
    static constexpr const char* kPropertyName = "BREVIX_KELNOR_FWUPDATE_INSTANCE";
    // On the marked window: the files of the starts that handed over to it, not yet taken.
    static constexpr const char* kHandOverPropertyName = "BREVIX_KELNOR_FWUPDATE_FILES";
    // Each start's files, in the order the starts handed them over.
    using HandedOver = std::vector<std::vector<std::string>>;

    CSingleInstance();
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    bool IsAvailable() const;
    void MarkWindow(uint32_t window);
    uint32_t FindMarkedWindow();
    void ShowAndActivate(uint32_t window);
    // Adds one start's files to those the window has yet to take; false when it could not
    // (the window is gone).
    bool HandOver(uint32_t window, const std::vector<std::string>& paths);
    // The window whose handed-over files have grown, when `xcbEvent` (an xcb_generic_event_t of
    // any connection to the same server) says so; else none.
    uint32_t HandOverNoticed(const void* xcbEvent) const;
    // Takes what was handed over to the window: a start that hands over later is not lost.
    HandedOver TakeHandedOver(uint32_t window);

private:
    enum Atom {
        kMark,
        kNetWmState,
        kNetWmStateHidden,
        kNetActiveWindow,
        kNetClientList,
        kWmState,
        kHandOver,
        kAtomCount
    };

    bool Connect();
    bool InternAtoms();
    std::vector<uint32_t> ChildrenTopFirst(const std::vector<uint32_t>& parents) const;
    // The window manager's list of client windows, newest first; empty without one.
    std::vector<uint32_t> ClientList() const;
    bool IsClient(uint32_t window) const;
    // The first window marked 1; `containers` receives the unmarked windows that are not
    // clients themselves, where a client may lie further down.
    uint32_t FirstMarked(const std::vector<uint32_t>& windows,
                         std::vector<uint32_t>* containers) const;
    void SendToRoot(uint32_t window, uint32_t type, const std::array<uint32_t, 5>& data);
    void Sync();

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    std::array<uint32_t, kAtomCount> m_atoms{};
};
