#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The settings file on disk. Only a regular file of sensible size is read, and it is opened
// without blocking. A save goes only where the running user may safely write, keeps the
// file's owner and mode, and a save that fails leaves what the file held.
//
// Whom a save trusts: the running user and root (root trusts only itself); the owner and
// link checks are CTrustedPath's, which the update history shares. A save
// - follows a symbolic link only when a trusted user made it;
// - writes into a folder (a temporary file renamed over the file, so that a crash leaves
//   the old file or the new one) only when a trusted user owns it;
// - writes a file only when a trusted user owns it; root writes anyone's, and the file
//   keeps its owner; another user's file that the user may not write is refused too;
// - rewrites the file in place where it may not write into the folder, after reserving the
//   room the new content needs; a file with other hard links is not rewritten in place;
// - writes nothing over anything that is not a regular file or cannot be read whole.
class CProfileFile {
public:
    // Far above any real settings file; a larger file is neither read nor written over.
    static constexpr size_t kLargestFile = 16 * 1024 * 1024;

    enum class ReadResult { Read, Missing, Unreadable };
    // Follows links, as any reader of the file would.
    static ReadResult Read(const std::string& path, std::string& text);

    // What stopped a save: the file, a link on the way to it or its folder, and why.
    struct Refusal {
        enum class Reason { AnotherOwner, HardLinked };
        std::string place;
        Reason reason = Reason::AnotherOwner;
    };
    enum class SaveResult { Saved, Failed, Refused };
    using Edit = std::function<std::string(const std::string& text)>;
    // Saves `edit` applied to the file's text (empty where there is no file yet). An edit
    // that changes nothing writes nothing. On Refused, `refusal` says why.
    static SaveResult Update(const std::string& path, const Edit& edit, Refusal& refusal);
};
