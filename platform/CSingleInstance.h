#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct xcb_connection_t;

// Marks the program's main window on the X server and, on a second start, finds and brings
// forward a window marked by any program. Without an X server every call does nothing.
class CSingleInstance {
public:
    static constexpr const char* kPropertyName = "BREVIX_KELNOR_FWUPDATE_INSTANCE";

    CSingleInstance();
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    bool IsAvailable() const;
    void MarkWindow(uint32_t window);
    uint32_t FindMarkedWindow();
    void ShowAndActivate(uint32_t window);

private:
    enum Atom {
        kMark,
        kNetWmState,
        kNetWmStateHidden,
        kNetActiveWindow,
        kNetClientList,
        kWmState,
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
