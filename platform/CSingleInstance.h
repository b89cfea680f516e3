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
    enum Atom { kMark, kNetWmState, kNetWmStateHidden, kNetActiveWindow, kAtomCount };

    bool Connect();
    bool InternAtoms();
    std::vector<uint32_t> ChildrenTopFirst(const std::vector<uint32_t>& parents) const;
    uint32_t FirstMarked(const std::vector<uint32_t>& windows,
                         std::vector<uint32_t>* unmarked) const;
    void SendToRoot(uint32_t window, uint32_t type, const std::array<uint32_t, 5>& data);
    void Sync();

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    std::array<uint32_t, kAtomCount> m_atoms{};
};
