#pragma once

#include <filesystem>
#include <string>

#include <umockdev.h>

// A umockdev test bed: files of its own under /dev and /proc, and device nodes whose
// ioctls a handler answers. Only a process started under umockdev-wrapper (or with its
// preload and $UMOCKDEV_DIR, as a child inherits them) sees it.
class CUmockdevTestbed {
public:
    // Throws when the process lacks umockdev's preload: the test would reach real devices.
    CUmockdevTestbed();
    ~CUmockdevTestbed();
    CUmockdevTestbed(const CUmockdevTestbed&) = delete;
    CUmockdevTestbed& operator=(const CUmockdevTestbed&) = delete;

    // Whether the process runs with umockdev's preload.
    static bool IsPreloaded();

    const std::filesystem::path& Root() const { return m_root; }
    // Makes `path` (such as "/proc/...") read `content` inside the bed.
    void WriteFile(const std::string& path, const std::string& content) const;
    // Makes `path` a symbolic link to `target` inside the bed.
    void Link(const std::string& path, const std::string& target) const;
    // A device node at `devnode` ("/dev/...") whose ioctls `handler` answers.
    void AttachIoctl(const std::string& devnode, UMockdevIoctlBase* handler);
    void DetachIoctl(const std::string& devnode);

private:
    std::filesystem::path InBed(const std::string& path) const;

    UMockdevTestbed* m_testbed = nullptr;
    std::filesystem::path m_root;
};
