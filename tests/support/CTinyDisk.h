#pragma once

#include <string>

// A file system of 16 KiB mounted at a new folder, to be filled up; mounting needs root and
// a place that allows it, so a test checks IsMounted and skips without.
class CTinyDisk {
public:
    explicit CTinyDisk(std::string mountPoint);
    ~CTinyDisk();
    CTinyDisk(const CTinyDisk&) = delete;
    CTinyDisk& operator=(const CTinyDisk&) = delete;

    bool IsMounted() const { return m_mounted; }
    // Takes every free block with a file of this name, which Free gives back.
    void Fill() const;
    void Free() const;

private:
    std::string Filler() const { return m_mountPoint + "/filler"; }

    std::string m_mountPoint;
    bool m_mounted = false;
};
