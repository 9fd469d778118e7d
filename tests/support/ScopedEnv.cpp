#include "tests/support/ScopedEnv.h"

#include <stdlib.h>

namespace testpe {

CScopedEnv::CScopedEnv(const char* name, const std::optional<std::string>& value)
    : m_strName(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

CScopedEnv::~CScopedEnv() {
    if (m_old)
        ::setenv(m_strName.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_strName.c_str());
}

}  // namespace testpe
