#pragma once

#include "CUmockdevTestbed.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// A printer behind an emulated ppdev node, answering its ioctls as the kernel does: raw
// register values, register access only while claimed, and a PPCLAIM that sleeps while
// another holder has the port.
class CParportTestPrinter {
public:
    // Not busy, acknowledge idle, paper, selected, no error; the unused low bits read 1.
    static constexpr uint8_t kReadyStatus = 0xDF;

    enum class Latch { OnStrobeRelease, OnStrobeSet };

    CParportTestPrinter(CUmockdevTestbed& testbed, std::string devnode);
    ~CParportTestPrinter();
    CParportTestPrinter(const CParportTestPrinter&) = delete;
    CParportTestPrinter& operator=(const CParportTestPrinter&) = delete;

    void SetLatch(Latch latch);
    // The busy line stays up this long after each byte.
    void SetBusyAfterByte(std::chrono::microseconds busy);
    // While held, the busy line stays up, as a printer's that takes nothing more.
    void HoldBusy(bool held);
    // Another program takes the port: later claims sleep until LetGo.
    void HoldElsewhere();
    void LetGo();
    // The adapter is gone: every later ioctl fails with ENODEV.
    void Unplug();
    // Claims sleeping until the port is free.
    std::size_t SleepingClaims() const;
    // A client of the node holds the port.
    bool IsClaimed() const;
    std::vector<uint8_t> Received() const;

private:
    struct Holder {};

    static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    static void OnVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    // errno of the answer, or -1 when the answer comes later.
    int Answer(UMockdevIoctlClient* client);
    int Claim(UMockdevIoctlClient* client);
    int Release(UMockdevIoctlClient* client);
    int Access(unsigned long request, UMockdevIoctlClient* client);
    void WriteControl(uint8_t value);
    void Receive();
    uint8_t Status() const;
    void HandOver();

    CUmockdevTestbed& m_testbed;
    const std::string m_devnode;
    UMockdevIoctlBase* m_handler = nullptr;
    mutable std::mutex m_mutex;
    // The client holding the port; the marker of another program, or null when free.
    const void* m_holder = nullptr;
    const Holder m_elsewhere{};
    std::deque<UMockdevIoctlClient*> m_sleeping;
    bool m_bUnplugged = false;
    Latch m_latch = Latch::OnStrobeRelease;
    std::chrono::microseconds m_busyAfterByte{0};
    std::chrono::steady_clock::time_point m_busyUntil;
    bool m_bHeldBusy = false;
    uint8_t m_data = 0;
    uint8_t m_control = 0x0C;
    std::vector<uint8_t> m_received;
};
