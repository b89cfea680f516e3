#pragma once

#include <cstddef>
#include <string>

// Existence tests and the copy-if-absent of the port-I/O driver file.
class CFileSystem {
public:
    // Anything of that name, directories included; over-long paths count as absent.
    static bool Exists(const std::string& path);
    static bool IsDirectory(const std::string& path);
    // Copies source to a destination that must not exist yet; never overwrites.
    static bool CopyIfAbsent(const std::string& source, const std::string& destination);
    // Writes all of `data` to a file descriptor, retrying short and interrupted writes.
    static bool WriteAll(int fd, const char* data, size_t size);
    // Directory part of a path, up to and including its last '/'; empty when it has none.
    static std::string DirectoryOf(const std::string& path);
};
