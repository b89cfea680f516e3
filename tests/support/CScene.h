#pragma once

#include "CTempDir.h"

#include <string>
#include <sys/types.h>

// Files, folders and links made for a test, each with its owner, in a folder every user may
// pass through.
class CScene {
public:
    CScene();

    // The scene's folder, ending in '/'.
    std::string Root() const;
    std::string Path(const std::string& name) const;
    // Each returns the path it made; a folder's ends in '/'.
    std::string Folder(const std::string& name, uid_t owner, mode_t mode) const;
    std::string File(const std::string& name, const std::string& text, uid_t owner,
                     mode_t mode) const;
    std::string Link(const std::string& name, const std::string& target, uid_t owner) const;

private:
    CTempDir m_dir;
};
