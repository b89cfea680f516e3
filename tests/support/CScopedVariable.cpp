/*
 * Overrides an environment variable for the object's lifetime; objects for the same name must be
 * destroyed in reverse order.
 */
#include "CScopedVariable.h"

#include <cstdlib>

CScopedVariable::CScopedVariable(std::string name, const std::string& value)
    : m_name(std::move(name)) {
    if (const char* previous = std::getenv(m_name.c_str())) {
        // Copied, because setenv may invalidate getenv's pointer.
        m_previous = previous;
    }
    setenv(m_name.c_str(), value.c_str(), 1);
}

CScopedVariable::~CScopedVariable() {
    if (m_previous) {
        setenv(m_name.c_str(), m_previous->c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}
