#pragma once

#include "platform/CUniqueFd.h"

#include <string>
#include <sys/stat.h>

// Finding where a file of the running user may be written without another user steering the
// write, shared by the settings and the update history.
//
// Whom it trusts: the running user and root (root trusts only itself).
// - A symbolic link is followed only when a trusted user made it, one link at a time, each
//   checked as the first one was.
// - A missing folder is made (0700) only inside a folder a trusted user owns: root never
//   makes folders in another user's home.
// - A private folder is one the running user owns, reached through such links and opened
//   folder by folder, so that nothing renamed on the way afterwards can redirect a write
//   made relative to it.
class CTrustedPath {
public:
    static bool IsTrustedOwner(uid_t owner);

    // The file a path names, with its folder held open.
    struct Place {
        CUniqueFd dir;
        struct stat folder {};
        // Ends in '/'; empty for the current folder.
        std::string folderPath;
        std::string path;
        std::string name;
        // What is there, not followed; valid when Found.
        struct stat found {};
    };
    enum class Located { Found, Missing, Refused, Failed };
    // Finds the file, following only trusted links. Found: something other than a link is
    // there. Refused: `refusedAt` is the link (or folder link) another user made.
    static Located Locate(const std::string& path, Place& place, std::string& refusedAt);
    // As Locate, for `name` in a folder already open.
    static Located LocateIn(CUniqueFd dir, const std::string& folderPath, const std::string& name,
                            Place& place, std::string& refusedAt);
    // Opens the file Locate found with `flags` (never following a link that took its place);
    // closed again unless it is still the file found. `opened` is its status.
    static CUniqueFd OpenFound(const Place& place, int flags, struct stat& opened);

    enum class Folder { Own, AnotherOwner, Failed };
    // Opens the folder, making what is missing of it as said above. Own: `fd` holds it, and
    // the running user owns it. AnotherOwner: it, a link on the way or the folder a missing
    // one would be made in belongs to someone else.
    static Folder OpenPrivateFolder(const std::string& folder, CUniqueFd& fd);
};
