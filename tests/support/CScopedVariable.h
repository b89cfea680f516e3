#pragma once

#include <optional>
#include <string>

// Sets an environment variable of the test process and puts its old value back on leaving.
class CScopedVariable {
public:
    CScopedVariable(std::string name, const std::string& value);
    ~CScopedVariable();
    CScopedVariable(const CScopedVariable&) = delete;
    CScopedVariable& operator=(const CScopedVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};
