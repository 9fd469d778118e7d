#include "tests/fuzz/FuzzInput.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"
#include "analysis/search/ModuleLocator.h"

namespace fuzz {

std::vector<std::span<const uint8_t>> Split(const uint8_t* data, size_t size, size_t maxParts) {
    std::vector<std::span<const uint8_t>> parts;
    const auto* sep = reinterpret_cast<const uint8_t*>(kSeparator);
    const size_t sepLen = std::strlen(kSeparator);
    const uint8_t* begin = data;
    const uint8_t* end = data + size;
    while (parts.size() + 1 < maxParts) {
        const uint8_t* hit = std::search(begin, end, sep, sep + sepLen);
        if (hit == end) break;
        parts.emplace_back(begin, static_cast<size_t>(hit - begin));
        begin = hit + sepLen;
    }
    parts.emplace_back(begin, static_cast<size_t>(end - begin));
    return parts;
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& files) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0) out.insert(out.end(), kSeparator, kSeparator + std::strlen(kSeparator));
        out.insert(out.end(), files[i].begin(), files[i].end());
    }
    return out;
}

CScratchFolder& CScratchFolder::Get() {
    static CScratchFolder folder;
    return folder;
}

CScratchFolder::CScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ornavue-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_strPath = pattern + "/";
    static std::string removeAtExit;
    removeAtExit = m_strPath;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(removeAtExit, ec);
    });
}

void CScratchFolder::Clear() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_strPath, ec))
        std::filesystem::remove_all(entry, ec);
}

void CScratchFolder::Write(const std::string& name, std::span<const uint8_t> bytes) const {
    const int fd =
        ::open((m_strPath + name).c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

void WriteProgram(CScratchFolder& folder, const uint8_t* data, size_t size) {
    folder.Clear();
    const auto parts = Split(data, size, 6);
    folder.Write("main.exe", parts[0]);
    std::vector<std::string> suppliers;
    if (std::optional<CImageView> image = CImageView::Open(folder.Path() + "main.exe")) {
        ReadBudget budget = ReadBudget::ForFile(image->FileSize());
        for (const auto& d : CImportTable::ReadDescriptors(*image, budget))
            if (CModuleLocator::IsPlainFileName(d.m_strName) && d.m_strName.size() < 64 &&
                d.m_strName != "main.exe")
                suppliers.push_back(d.m_strName);
    }
    for (size_t i = 1; i < parts.size() && i - 1 < suppliers.size(); ++i)
        folder.Write(suppliers[i - 1], parts[i]);
}

}  // namespace fuzz
