/*
 * Two routes resolve paths, and both check who owns a link before reading its target. Locate opens
 * the folder part in one call and looks up the last name in it; a link's target then goes through
 * the same steps as a new path. OpenPrivateFolder walks name by name from an open folder, making
 * what is missing, and hands out the folder reached only if the running user owns it. OpenFound
 * relies on the Place that a successful Locate or LocateIn filled in.
 */
#include "platform/CTrustedPath.h"

#include "platform/CFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Located = CTrustedPath::Located;
using Folder = CTrustedPath::Folder;
using Place = CTrustedPath::Place;

constexpr int kMostLinks = 40; // the kernel's own limit on a chain of links
// A folder on the way, held only to go on from it: no read permission is needed.
constexpr int kWayFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The trailing '/' has to go, since lstat on "a/" would follow the link and report the folder
// behind it; "/" alone is kept.
bool IsForeignLink(std::string folder) {
    if (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    struct stat info {};
    return !folder.empty() && lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
           !CTrustedPath::IsTrustedOwner(info.st_uid);
}

// Where the link `name` in `dir` leads, as a path from the link's folder `from` (empty, or
// ending in '/'); empty when it cannot be read.
std::string LinkTarget(int dir, const std::string& name, const std::string& from) {
    char target[PATH_MAX];
    const ssize_t length = readlinkat(dir, name.c_str(), target, sizeof target);
    // readlinkat cuts a long target without an error, so one that fills the whole buffer counts as
    // unreadable.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof target)) {
        return {};
    }
    const std::string next(target, static_cast<size_t>(length));
    // From "/etc/app/", the target "../x" becomes "/etc/app/../x".
    return next.front() == '/' ? next : from + next;
}

Located LocateFrom(const std::string& path, Place& place, std::string& refusedAt, int hops);

Located LocateInFolder(CUniqueFd dir, const std::string& folderPath, const std::string& name,
                       Place& place, std::string& refusedAt, int hops) {
    // Replaced on every hop, which closes the previous link's folder, so in the end it describes
    // the last name reached.
    place = {std::move(dir), {}, folderPath, folderPath + name, name, {}};
    if (!place.dir.IsOpen() || fstat(place.dir.Get(), &place.folder) != 0) {
        return Located::Failed;
    }
    if (fstatat(place.dir.Get(), name.c_str(), &place.found, AT_SYMLINK_NOFOLLOW) != 0) {
        // On Missing the folder stays open in `place`, so the caller can still work relative to
        // it.
        return errno == ENOENT ? Located::Missing : Located::Failed;
    }
    if (!S_ISLNK(place.found.st_mode)) {
        return Located::Found;
    }
    if (!CTrustedPath::IsTrustedOwner(place.found.st_uid)) {
        refusedAt = place.path;
        return Located::Refused;
    }
    const std::string next = LinkTarget(place.dir.Get(), name, folderPath);
    return next.empty() ? Located::Failed : LocateFrom(next, place, refusedAt, hops + 1);
}

Located LocateFrom(const std::string& path, Place& place, std::string& refusedAt, int hops) {
    const std::string folderPath = CFileSystem::DirectoryOf(path);
    const std::string name = path.substr(folderPath.size());
    // The first path has hops 0, so 40 links are followed and the 41st fails.
    if (name.empty() || path.size() >= PATH_MAX || hops > kMostLinks) {
        return Located::Failed;
    }
    if (IsForeignLink(folderPath)) {
        refusedAt = folderPath;
        return Located::Refused;
    }
    CUniqueFd dir(
        open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return LocateInFolder(std::move(dir), folderPath, name, place, refusedAt, hops);
}

Folder Walk(CUniqueFd& at, const std::string& path, int& hops);

Folder Enter(CUniqueFd& at, const std::string& name) {
    // O_NOFOLLOW makes this fail if a link has replaced the folder since Step looked at it. `at`
    // moves on only after a successful open.
    CUniqueFd next(openat(at.Get(), name.c_str(), kWayFlags));
    if (!next.IsOpen()) {
        return Folder::Failed;
    }
    at = std::move(next);
    return Folder::Own;
}

Folder Make(CUniqueFd& at, const std::string& name) {
    struct stat parent {};
    if (fstat(at.Get(), &parent) != 0) {
        return Folder::Failed;
    }
    if (!CTrustedPath::IsTrustedOwner(parent.st_uid)) {
        return Folder::AnotherOwner;
    }
    // EEXIST means someone else made the name in the meantime; Enter then opens it like any other,
    // and refuses it if it is not a folder.
    if (mkdirat(at.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return Folder::Failed;
    }
    return Enter(at, name);
}

// One name further from `at`: into the folder, made where it is missing, or on along a link.
Folder Step(CUniqueFd& at, const std::string& name, int& hops) {
    struct stat info {};
    if (fstatat(at.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Make(at, name) : Folder::Failed;
    }
    if (!S_ISLNK(info.st_mode)) {
        return Enter(at, name);
    }
    if (!CTrustedPath::IsTrustedOwner(info.st_uid)) {
        return Folder::AnotherOwner;
    }
    const std::string target = LinkTarget(at.Get(), name, std::string());
    // A relative target goes on from `at`, which is still the folder holding the link. `hops` is
    // shared by the whole walk, nested links included, so a loop of links ends.
    return target.empty() || ++hops > kMostLinks ? Folder::Failed : Walk(at, target, hops);
}

// Own here means only that the walk got through.
Folder Walk(CUniqueFd& at, const std::string& path, int& hops) {
    // The path must not be empty here; both callers rule that out. An absolute one drops the
    // folder reached so far and starts again at the root.
    if (path.front() == '/') {
        at = CUniqueFd(open("/", kWayFlags));
    }
    for (size_t start = 0; start < path.size();) {
        // "/var//log" yields "", "var", "" and "log"; the empty names are skipped. For the last
        // name find returns npos, cut to the path's size.
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        if (const Folder step = Step(at, name, hops); step != Folder::Own) {
            return step;
        }
    }
    return at.IsOpen() ? Folder::Own : Folder::Failed;
}

} // namespace

bool CTrustedPath::IsTrustedOwner(uid_t owner) {
    return owner == geteuid() || owner == 0;
}

CTrustedPath::Located CTrustedPath::Locate(const std::string& path, Place& place,
                                           std::string& refusedAt) {
    return LocateFrom(path, place, refusedAt, 0);
}

CTrustedPath::Located CTrustedPath::LocateIn(CUniqueFd dir, const std::string& folderPath,
                                             const std::string& name, Place& place,
                                             std::string& refusedAt) {
    return LocateInFolder(std::move(dir), folderPath, name, place, refusedAt, 0);
}

CUniqueFd CTrustedPath::OpenFound(const Place& place, int flags, struct stat& opened) {
    CUniqueFd fd(openat(place.dir.Get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    // Device and inode together identify a file, so a mismatch means the name now leads to a
    // different one. ESTALE tells this from an open that failed with its own errno.
    if (fd.IsOpen() && (fstat(fd.Get(), &opened) != 0 || opened.st_dev != place.found.st_dev ||
                        opened.st_ino != place.found.st_ino)) {
        errno = ESTALE;
        return CUniqueFd();
    }
    return fd;
}

CTrustedPath::Folder CTrustedPath::OpenPrivateFolder(const std::string& folder, CUniqueFd& fd) {
    if (folder.empty() || folder.size() >= PATH_MAX) {
        return Folder::Failed;
    }
    CUniqueFd at(open(".", kWayFlags));
    int hops = 0;
    const Folder walked = Walk(at, folder, hops);
    struct stat info {};
    if (walked != Folder::Own || fstat(at.Get(), &info) != 0) {
        return walked == Folder::Own ? Folder::Failed : walked;
    }
    // Stricter than IsTrustedOwner: an ordinary user may pass through root's folders, but a path
    // ending in one gives AnotherOwner. `fd` is left untouched unless the result is Own.
    if (info.st_uid != geteuid()) {
        return Folder::AnotherOwner;
    }
    fd = std::move(at);
    return Folder::Own;
}
