#include "SearchPath.h"

#include <unistd.h>

#include <cstdlib>

#include "TextList.h"

namespace {

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

CSearchPath CSearchPath::FromProcess() {
    CSearchPath path;
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size())) {
        cwd.resize(cwd.find('\0'));
        path.m_strCurrentDirectory = WithSlash(cwd);
    }
    const char* value = std::getenv("Path");
    for (std::string& dir : SplitPathVariable(value ? value : ""))
        path.m_vecPathDirs.push_back(WithSlash(std::move(dir)));
    return path;
}

std::vector<std::string> CSearchPath::SplitPathVariable(const std::string& value) {
    return SplitTrimmed(value, ';');
}
