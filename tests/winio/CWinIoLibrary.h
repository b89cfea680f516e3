/*
 * Ties a loaded library to the lifetime of one object: the function pointers are filled in by the
 * constructor and must not be called after the destructor. Their types come from the declarations
 * in WinIo.h.
 */
#pragma once

#include "WinIo.h"

#include <filesystem>
#include <stdexcept>
#include <string>

// A build of "winio.dll" loaded by path, its four entry points looked up as the tool does.
class CWinIoLibrary {
public:
    explicit CWinIoLibrary(const std::filesystem::path& path);
    ~CWinIoLibrary();
    // A copy would close the same handle a second time.
    CWinIoLibrary(const CWinIoLibrary&) = delete;
    CWinIoLibrary& operator=(const CWinIoLibrary&) = delete;

    template <typename Function> Function Lookup(const char* name) const {
        void* symbol = Symbol(name);
        if (symbol == nullptr) {
            throw std::runtime_error(std::string("winio.dll lacks ") + name);
        }
        return reinterpret_cast<Function>(symbol);
    }

    decltype(&InitializeWinIo) Initialize = nullptr;
    decltype(&ShutdownWinIo) Shutdown = nullptr;
    decltype(&GetPortVal) GetPort = nullptr;
    decltype(&SetPortVal) SetPort = nullptr;

private:
    void* Symbol(const char* name) const;

    void* m_handle = nullptr;
};
