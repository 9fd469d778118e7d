#include "tests/support/ScopedCwd.h"

#include <filesystem>

namespace testpe {

CScopedCwd::CScopedCwd(const std::string& dir)
    : m_strOld(std::filesystem::current_path().string()) {
    std::filesystem::current_path(dir);
}

CScopedCwd::~CScopedCwd() {
    std::error_code ec;
    std::filesystem::current_path(m_strOld, ec);
}

}  // namespace testpe
