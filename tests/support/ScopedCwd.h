#pragma once

#include <string>

namespace testpe {

/// Changes the working directory for the life of the object.
class CScopedCwd {
public:
    explicit CScopedCwd(const std::string& dir);
    ~CScopedCwd();

private:
    std::string m_strOld;
};

}  // namespace testpe
