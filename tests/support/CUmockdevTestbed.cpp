/*
 * Wraps umockdev's GLib object in C++ ownership and exceptions. Paths are given as the program
 * under test sees them and are mapped below the bed's root, where files, links and nodes are made.
 * A handler is attached to a node after its file was made, and detached before the file goes.
 */
#include "CUmockdevTestbed.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>

namespace {

void Check(gboolean ok, GError* error, const std::string& what) {
    if (ok) {
        return;
    }
    const std::string message = what + ": " + (error != nullptr ? error->message : "failed");
    // The message has copied the text by now, so the error can be freed before the throw.
    g_clear_error(&error);
    throw std::runtime_error(message);
}

} // namespace

bool CUmockdevTestbed::IsPreloaded() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr &&
           std::string(preload).find("libumockdev-preload") != std::string::npos;
}

CUmockdevTestbed::CUmockdevTestbed() {
    if (!IsPreloaded()) {
        throw std::runtime_error("not running under umockdev-wrapper");
    }
    // The preload yields after every emulated call; with the default timer slack of 50 us
    // each yield sleeps that long. Threads made from here on (the bed's own) inherit it.
    prctl(PR_SET_TIMERSLACK, 1UL);
    m_testbed = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    m_root = root;
    g_free(root);
}

CUmockdevTestbed::~CUmockdevTestbed() {
    g_object_unref(m_testbed);
}

void CUmockdevTestbed::WriteFile(const std::string& path, const std::string& content) const {
    const std::filesystem::path file = InBed(path);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

void CUmockdevTestbed::Link(const std::string& path, const std::string& target) const {
    const std::filesystem::path file = InBed(path);
    std::filesystem::create_directories(file.parent_path());
    // create_symlink fails on an existing name, so an earlier file or link goes first; removing a
    // missing one is no error.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(target, file);
}

void CUmockdevTestbed::AttachIoctl(const std::string& devnode, UMockdevIoctlBase* handler) {
    // The preload sends a node's ioctls to its handler only once the node exists.
    WriteFile(devnode, "");
    GError* error = nullptr;
    const gboolean ok = umockdev_testbed_attach_ioctl(m_testbed, devnode.c_str(), handler, &error);
    Check(ok, error, "cannot attach to " + devnode);
}

void CUmockdevTestbed::DetachIoctl(const std::string& devnode) {
    GError* error = nullptr;
    const gboolean ok = umockdev_testbed_detach_ioctl(m_testbed, devnode.c_str(), &error);
    Check(ok, error, "cannot detach from " + devnode);
    std::filesystem::remove(InBed(devnode));
}

std::filesystem::path CUmockdevTestbed::InBed(const std::string& path) const {
    // Drops the leading "/": joining an absolute path would discard m_root, and "/proc/x" would
    // then mean the real file instead of the one in the bed.
    return m_root / std::filesystem::path(path).relative_path();
}
