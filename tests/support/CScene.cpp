/*
 * Makes files, folders and links inside a temporary folder, each created first and then given its
 * owner, whose number serves as the group too.
 */
#include "CScene.h"

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

CScene::CScene() {
    chmod(m_dir.Path().c_str(), 0755);
}

std::string CScene::Root() const {
    return m_dir.Path().string() + "/";
}

std::string CScene::Path(const std::string& name) const {
    return m_dir.File(name);
}

std::string CScene::Folder(const std::string& name, uid_t owner, mode_t mode) const {
    fs::create_directories(Path(name));
    chown(Path(name).c_str(), owner, owner);
    // Set after chown, which can clear the set-user-ID and set-group-ID bits; unlike a creation
    // mode it ignores the umask.
    chmod(Path(name).c_str(), mode);
    return Path(name) + "/";
}

std::string CScene::File(const std::string& name, const std::string& text, uid_t owner,
                         mode_t mode) const {
    m_dir.Write(name, text);
    chown(Path(name).c_str(), owner, owner);
    chmod(Path(name).c_str(), mode);
    return Path(name);
}

std::string CScene::Link(const std::string& name, const std::string& target, uid_t owner) const {
    fs::create_symlink(target, Path(name));
    // lchown changes the link itself, where chown would follow it to its target.
    lchown(Path(name).c_str(), owner, owner);
    return Path(name);
}
