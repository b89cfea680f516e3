/*
 * Loads the library and resolves its functions up front, so a missing one fails at construction
 * and not at the first call.
 */
#include "CWinIoLibrary.h"

#include <dlfcn.h>

CWinIoLibrary::CWinIoLibrary(const std::filesystem::path& path) {
    m_handle = dlopen(path.c_str(), RTLD_NOW);
    if (m_handle == nullptr) {
        throw std::runtime_error(std::string("cannot load winio.dll: ") + dlerror());
    }
    // The destructor does not run when a constructor throws, so the handle is closed here.
    try {
        Initialize = Lookup<decltype(Initialize)>("InitializeWinIo");
        Shutdown = Lookup<decltype(Shutdown)>("ShutdownWinIo");
        GetPort = Lookup<decltype(GetPort)>("GetPortVal");
        SetPort = Lookup<decltype(SetPort)>("SetPortVal");
    } catch (...) {
        dlclose(m_handle);
        throw;
    }
}

CWinIoLibrary::~CWinIoLibrary() {
    dlclose(m_handle);
}

void* CWinIoLibrary::Symbol(const char* name) const {
    return dlsym(m_handle, name);
}
