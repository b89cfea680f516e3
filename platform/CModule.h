#pragma once

#include <string>

// A shared library loaded by absolute path; unloaded when the object goes.
class CModule {
public:
    CModule() = default;
    ~CModule();
    CModule(CModule&& other) noexcept;
    CModule& operator=(CModule&& other) noexcept;
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // Refuses relative paths, so the loader's own search never picks a library.
    static CModule Load(const std::string& absolutePath);

    bool IsLoaded() const { return m_handle != nullptr; }
    // Null when the library is not loaded or lacks the symbol.
    void* Symbol(const char* name) const;
    void Free();

private:
    void* m_handle = nullptr;
};
