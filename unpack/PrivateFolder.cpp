/*
 * Makes a uniquely named folder with mkdtemp and deletes it with its contents on destruction; an
 * empty path marks failure, and the destructor then removes nothing.
 */
#include "unpack/PrivateFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

CPrivateFolder::CPrivateFolder(const std::string& base, std::string& why) {
    std::string pattern = base.empty() ? "/tmp" : base;
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    pattern += "/ornavue-unpack-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        why = "no private folder could be made in " + (base.empty() ? "/tmp" : base) + ": " +
              std::strerror(errno);
        return;
    }
    m_strPath = std::string(buffer.data()) + "/";
}

CPrivateFolder::~CPrivateFolder() {
    if (m_strPath.empty()) return;
    // remove_all does not follow links; the unpacker makes none anyway.
    std::error_code ec;
    std::filesystem::remove_all(m_strPath, ec);
}
