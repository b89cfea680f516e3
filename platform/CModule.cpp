/*
 * Owns at most one library handle: loading fills it, a move takes it and leaves the source null,
 * and freeing or destruction closes it once.
 */
#include "platform/CModule.h"

#include <dlfcn.h>
#include <utility>

CModule::~CModule() {
    Free();
}

CModule::CModule(CModule&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

CModule& CModule::operator=(CModule&& other) noexcept {
    if (this != &other) {
        Free();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

CModule CModule::Load(const std::string& absolutePath) {
    CModule module;
    if (!absolutePath.empty() && absolutePath.front() == '/') {
        // With RTLD_NOW, a library with unresolved functions fails here instead of at a later
        // call.
        module.m_handle = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return module;
}

void* CModule::Symbol(const char* name) const {
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

void CModule::Free() {
    if (m_handle) {
        dlclose(std::exchange(m_handle, nullptr));
    }
}
