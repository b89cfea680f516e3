/*
 * Makes a uniquely named folder, reads and writes whole files in it, and deletes the tree when the
 * object goes.
 */
#include "CTempDir.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

CTempDir::CTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "update-test-XXXXXX").string();
    // Replaces the X's in place, so `pattern` then holds the real name.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = pattern;
}

CTempDir::~CTempDir() {
    std::error_code ignored;
    // Without its owner's write and search rights the folder could not be emptied by an ordinary
    // user. Errors are swallowed, as a destructor must not throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::string CTempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = File(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string CTempDir::Write(const std::string& name, const std::string& text) const {
    return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string CTempDir::Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
