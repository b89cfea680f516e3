#pragma once

#include <cstddef>
#include <string>

// Existence tests and creating files that must not exist yet.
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
    // Creates each missing folder of the path, private to the user (0700); true when the
    // folder is there afterwards.
    static bool MakePrivateFolders(const std::string& folder);
};
