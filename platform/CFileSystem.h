#pragma once

#include <cstddef>
#include <string>

// Existence tests, creating files that must not exist yet, and writing them.
class CFileSystem {
public:
    // Anything of that name, directories included; over-long paths count as absent.
    static bool Exists(const std::string& path);
    static bool IsDirectory(const std::string& path);
    // Copies source to a destination that must not exist yet; never overwrites.
    static bool CopyIfAbsent(const std::string& source, const std::string& destination);
    // Creates a file that must not exist yet with this content, under the umask's mode.
    static bool CreateIfAbsent(const std::string& path, const std::string& content);
    // Writes all of `data` to a file descriptor, retrying short and interrupted writes.
    static bool WriteAll(int fd, const char* data, size_t size);
    // Directory part of a path, up to and including its last '/'; empty when it has none.
    static std::string DirectoryOf(const std::string& path);
    // Reserves the disk space for `length` bytes at `offset` without changing the file's size,
    // so that a write there cannot fail for room; false when the disk has too little. A file
    // system that cannot reserve counts as reserved.
    static bool ReserveRoom(int fd, size_t offset, size_t length);
};
