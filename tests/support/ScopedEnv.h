#pragma once

#include <optional>
#include <string>

namespace testpe {

/// Sets an environment variable for the life of the object, then restores it.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const std::optional<std::string>& value);
    ~CScopedEnv();

private:
    std::string m_strName;
    std::optional<std::string> m_old;
};

}  // namespace testpe
