#include "host/ProcessEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "analysis/text/TextList.h"
#include "host/ToolRunner.h"

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

CSearchPath CProcessEnvironment::SearchPath() {
    CSearchPath path;
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size())) {
        cwd.resize(cwd.find('\0'));
        path.m_strCurrentDirectory = WithSlash(cwd);
    }
    for (std::string& dir : CSearchPath::SplitPathVariable(Variable("Path")))
        path.m_vecPathDirs.push_back(WithSlash(std::move(dir)));
    return path;
}

void CProcessEnvironment::ReadInto(CSearchFolders::Options& options) {
    options.m_strWinePrefixEnv = Variable("WINEPREFIX");
    options.m_strHome = Variable("HOME");
    options.m_strWineDllOverridesEnv = Variable("WINEDLLOVERRIDES");
    options.m_vecExecutablePath = SplitTrimmed(Variable("PATH"), ':');
    options.m_fnRunTool = &CToolRunner::Run;
}

bool CProcessEnvironment::TakeSearchArguments(std::vector<std::string>& args,
                                              CSearchFolders::Options& options,
                                              std::string& error) {
    const auto absolute = [](const std::string& dir) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(dir, ec);
        return ec ? dir : full.string();
    };
    std::vector<std::string> rest;
    bool any = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        // The optional values must be joined with '=': "--wine app.exe" is
        // the default prefix and a module.
        if (arg == "--wine-modules") {
            options.m_optWine = std::string();
            options.m_bWineModulesOnly = true;
        } else if (arg == "--wine" || arg.rfind("--wine=", 0) == 0) {
            options.m_optWine = arg.size() > 7 ? absolute(arg.substr(7)) : std::string();
            options.m_bWineModulesOnly = false;
        } else if (arg == "--mingw" || arg.rfind("--mingw=", 0) == 0) {
            std::string value = arg.size() > 8 ? arg.substr(8) : std::string();
            if (value.find('/') != std::string::npos) value = absolute(value);
            options.m_optMingw = value;
        } else if (arg == "--search" || arg.rfind("--search=", 0) == 0) {
            std::string dir;
            if (arg.size() > 9) {
                dir = arg.substr(9);
            } else if (i + 1 < args.size()) {
                dir = args[++i];
            }
            if (dir.empty()) {
                error = "--search needs a folder";
                return false;
            }
            options.m_vecSearch.push_back(absolute(dir));
        } else {
            rest.push_back(arg);
            continue;
        }
        any = true;
    }
    if (any) ReadInto(options);
    args = std::move(rest);
    return true;
}
