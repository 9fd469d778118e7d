#include "TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace testpe {

CTempDir::CTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ornavue-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_strPath = pattern + "/";
}

CTempDir::~CTempDir() {
    std::error_code ec;
    // Put back permissions a test took away, so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_strPath, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_strPath, ec);
}

}  // namespace testpe
