#include "platform/CProfileFile.h"

#include "platform/CFileSystem.h"
#include "platform/CTrustedPath.h"
#include "platform/CUniqueFd.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using SaveResult = CProfileFile::SaveResult;
using Refusal = CProfileFile::Refusal;
using Edit = CProfileFile::Edit;

using Place = CTrustedPath::Place;

bool IsReadable(const struct stat& info) {
    return S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= CProfileFile::kLargestFile;
}

// The whole file from its start; false past the size limit.
bool ReadAll(int fd, std::string& text) {
    text.clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count == 0;
        }
        text.append(buffer, static_cast<size_t>(count));
        if (text.size() > CProfileFile::kLargestFile) {
            return false;
        }
    }
}

bool WriteFromStart(int fd, const std::string& text) {
    return lseek(fd, 0, SEEK_SET) == 0 && CFileSystem::WriteAll(fd, text.data(), text.size());
}

// The space is reserved before the first byte changes, so that a full disk fails the save
// while the old content is still whole; a failed write puts the old content back.
bool WriteInPlace(int fd, const std::string& old, const std::string& text) {
    const off_t oldSize = static_cast<off_t>(old.size());
    if (!CFileSystem::ReserveRoom(fd, 0, text.size())) {
        return false;
    }
    const bool shrinks = text.size() < old.size();
    if (WriteFromStart(fd, text) && fsync(fd) == 0 &&
        (!shrinks || (ftruncate(fd, static_cast<off_t>(text.size())) == 0 && fsync(fd) == 0))) {
        return true;
    }
    if (WriteFromStart(fd, old) && ftruncate(fd, oldSize) == 0) {
        fsync(fd);
    }
    return false;
}

std::string RandomSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) {
        c = kLetters[pick(random)];
    }
    return suffix;
}

// A new file beside `name`, named so that no other file is met; its mode is narrowed by the
// umask as for any new file.
CUniqueFd CreateTemporary(int dir, const std::string& name, mode_t mode, std::string& temporary) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temporary = "." + name + "." + RandomSuffix();
        CUniqueFd fd(openat(dir, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.IsOpen() || errno != EEXIST) {
            return fd;
        }
    }
    return CUniqueFd();
}

enum class Replaced { Done, Failed, InPlaceInstead };

bool TakesOwnerAndMode(int fd, const struct stat& old) {
    return fchown(fd, old.st_uid, old.st_gid) == 0 && fchmod(fd, old.st_mode & 07777) == 0;
}

// A temporary file in the same folder, renamed over the file: a crash leaves either the old
// file or the new one, never half of one. The new file takes the old one's owner and mode;
// a new file gets the mode any new file gets.
Replaced Replace(int dir, const std::string& name, const std::string& text,
                 const struct stat* old) {
    std::string temporary;
    CUniqueFd fd = CreateTemporary(dir, name, old ? 0600 : 0666, temporary);
    if (!fd.IsOpen()) {
        return errno == EACCES || errno == EPERM || errno == EROFS ? Replaced::InPlaceInstead
                                                                   : Replaced::Failed;
    }
    if (old && !TakesOwnerAndMode(fd.Get(), *old)) {
        unlinkat(dir, temporary.c_str(), 0);
        return Replaced::InPlaceInstead;
    }
    if (CFileSystem::WriteAll(fd.Get(), text.data(), text.size()) && fsync(fd.Get()) == 0 &&
        fd.Close() && renameat(dir, temporary.c_str(), dir, name.c_str()) == 0) {
        return Replaced::Done;
    }
    unlinkat(dir, temporary.c_str(), 0);
    return Replaced::Failed;
}

SaveResult Refuse(Refusal& refusal, const std::string& place, Refusal::Reason reason) {
    refusal = {place, reason};
    return SaveResult::Refused;
}

SaveResult CreateNew(const Place& place, const Edit& edit, Refusal& refusal) {
    if (!CTrustedPath::IsTrustedOwner(place.folder.st_uid)) {
        return Refuse(refusal, place.folderPath, Refusal::Reason::AnotherOwner);
    }
    return Replace(place.dir.Get(), place.name, edit(std::string()), nullptr) == Replaced::Done
               ? SaveResult::Saved
               : SaveResult::Failed;
}

bool CanKeepOwner(const struct stat& file) {
    return file.st_uid == geteuid() || geteuid() == 0;
}

SaveResult Rewrite(const Place& place, const Edit& edit, Refusal& refusal) {
    const struct stat& found = place.found;
    if (!CTrustedPath::IsTrustedOwner(found.st_uid) && geteuid() != 0) {
        return Refuse(refusal, place.path, Refusal::Reason::AnotherOwner);
    }
    // The user's own read-only file fails here, as a plain write would; one that another user
    // (root) keeps from them is theirs to know about.
    struct stat opened {};
    CUniqueFd file = CTrustedPath::OpenFound(place, O_RDWR | O_NONBLOCK | O_NOCTTY, opened);
    if (!file.IsOpen() && errno == EACCES && found.st_uid != geteuid()) {
        return Refuse(refusal, place.path, Refusal::Reason::AnotherOwner);
    }
    std::string old;
    if (!file.IsOpen() || !IsReadable(opened) || !ReadAll(file.Get(), old)) {
        return SaveResult::Failed;
    }
    const std::string text = edit(old);
    if (text == old) {
        return SaveResult::Saved;
    }
    if (CTrustedPath::IsTrustedOwner(place.folder.st_uid) && CanKeepOwner(opened)) {
        switch (Replace(place.dir.Get(), place.name, text, &opened)) {
        case Replaced::Done:
            return SaveResult::Saved;
        case Replaced::Failed:
            return SaveResult::Failed;
        case Replaced::InPlaceInstead:
            break;
        }
    }
    // Through another name the change would reach a file elsewhere.
    if (opened.st_nlink != 1) {
        return Refuse(refusal, place.path, Refusal::Reason::HardLinked);
    }
    return WriteInPlace(file.Get(), old, text) ? SaveResult::Saved : SaveResult::Failed;
}

SaveResult Save(const std::string& path, const Edit& edit, Refusal& refusal) {
    Place place;
    std::string refusedAt;
    switch (CTrustedPath::Locate(path, place, refusedAt)) {
    case CTrustedPath::Located::Missing:
        return CreateNew(place, edit, refusal);
    case CTrustedPath::Located::Found:
        return S_ISREG(place.found.st_mode) ? Rewrite(place, edit, refusal) : SaveResult::Failed;
    case CTrustedPath::Located::Refused:
        return Refuse(refusal, refusedAt, Refusal::Reason::AnotherOwner);
    case CTrustedPath::Located::Failed:
        break;
    }
    return SaveResult::Failed;
}

} // namespace

CProfileFile::ReadResult CProfileFile::Read(const std::string& path, std::string& text) {
    if (path.empty() || path.size() >= PATH_MAX) {
        return ReadResult::Unreadable;
    }
    // Looked at before opening, since opening some devices already acts on them.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    }
    if (!IsReadable(info)) {
        return ReadResult::Unreadable;
    }
    // Without blocking, in case the name has become a pipe since; checked again once open.
    CUniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    }
    return fstat(fd.Get(), &info) == 0 && IsReadable(info) && ReadAll(fd.Get(), text)
               ? ReadResult::Read
               : ReadResult::Unreadable;
}

CProfileFile::SaveResult CProfileFile::Update(const std::string& path, const Edit& edit,
                                              Refusal& refusal) {
    return path.empty() ? SaveResult::Failed : Save(path, edit, refusal);
}
