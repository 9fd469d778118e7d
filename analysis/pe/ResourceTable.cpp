#include "analysis/pe/ResourceTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "analysis/pe/PeFormat.h"

namespace {

// The entries of the directory at offset of the resource section at root:
// as many as it names, up to kMaxEntries and what the file holds.
std::vector<pe::IMAGE_RESOURCE_DIRECTORY_ENTRY> Entries(const CImageView& image, uint32_t root,
                                                        uint32_t offset, bool& broken) {
    std::vector<pe::IMAGE_RESOURCE_DIRECTORY_ENTRY> out;
    const uint64_t at = uint64_t{root} + offset;
    if (at > UINT32_MAX) {
        broken = true;
        return out;
    }
    const auto dir = image.Read<pe::IMAGE_RESOURCE_DIRECTORY>(static_cast<uint32_t>(at));
    if (!dir) {
        broken = true;
        return out;
    }
    const uint64_t first = at + sizeof(pe::IMAGE_RESOURCE_DIRECTORY);
    if (first > UINT32_MAX) return out;
    const uint32_t held = image.BackedSize(static_cast<uint32_t>(first)) /
                          static_cast<uint32_t>(sizeof(pe::IMAGE_RESOURCE_DIRECTORY_ENTRY));
    const uint32_t named = uint32_t{dir->NumberOfNamedEntries} + dir->NumberOfIdEntries;
    const uint32_t count = std::min({named, held, CResourceTable::kMaxEntries});
    if (count < named) broken = true;
    out.resize(count);
    if (count > 0 && !image.ReadBytes(static_cast<uint32_t>(first), out.data(),
                                      count * sizeof(pe::IMAGE_RESOURCE_DIRECTORY_ENTRY))) {
        out.clear();
        broken = true;
    }
    return out;
}

constexpr uint32_t kHighBit = 0x80000000u;

}  // namespace

std::vector<CResourceTable::Data> CResourceTable::OfType(const CImageView& image, uint32_t type,
                                                         std::vector<std::string>* diagnostics) {
    std::vector<Data> out;
    const uint32_t root = image.Directory(pe::kDirectoryResource).VirtualAddress;
    if (root == 0) return out;
    bool broken = false;
    for (const auto& t : Entries(image, root, 0, broken)) {
        if ((t.Name & kHighBit) || t.Name != type || !(t.OffsetToData & kHighBit)) continue;
        for (const auto& n : Entries(image, root, t.OffsetToData & ~kHighBit, broken)) {
            if (!(n.OffsetToData & kHighBit)) continue;  // a name level without languages
            for (const auto& l : Entries(image, root, n.OffsetToData & ~kHighBit, broken)) {
                if (l.OffsetToData & kHighBit) continue;  // deeper than three levels
                const uint64_t at = uint64_t{root} + l.OffsetToData;
                const auto entry =
                    at <= UINT32_MAX
                        ? image.Read<pe::IMAGE_RESOURCE_DATA_ENTRY>(static_cast<uint32_t>(at))
                        : std::nullopt;
                if (!entry) {
                    broken = true;
                    continue;
                }
                out.push_back(Data{type, (n.Name & kHighBit) ? 0 : n.Name,
                                   (l.Name & kHighBit) ? 0 : l.Name, entry->OffsetToData,
                                   entry->Size});
            }
        }
    }
    if (broken && diagnostics)
        diagnostics->push_back(
            "resource directory: part of it lies outside the file; what is "
            "there was read");
    return out;
}

std::optional<std::string> CResourceTable::Manifest(const CImageView& image, size_t maxBytes,
                                                    std::string& source) {
    const std::vector<Data> found = OfType(image, kTypeManifest);
    for (uint32_t id : {1u, 2u})
        for (const Data& data : found)
            if (data.m_nId == id) {
                const std::vector<uint8_t> bytes = Bytes(image, data, maxBytes);
                source = "resource " + std::to_string(id);
                return std::string(bytes.begin(), bytes.end());
            }
    return std::nullopt;
}

std::optional<std::string> CResourceTable::ManifestBeside(const std::string& path, size_t maxBytes,
                                                          std::string& source) {
    if (path.empty()) return std::nullopt;
    std::optional<std::string> text = ManifestFile(path + ".manifest", maxBytes);
    if (text) source = path + ".manifest";
    return text;
}

std::optional<std::string> CResourceTable::ManifestFile(const std::string& file, size_t maxBytes) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text(std::min<uint64_t>(maxBytes, static_cast<uint64_t>(st.st_size)), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return text;
}

std::vector<uint8_t> CResourceTable::Bytes(const CImageView& image, const Data& data,
                                           size_t maxBytes) {
    const size_t size = std::min<size_t>({data.m_nSize, maxBytes, image.BackedSize(data.m_nRva)});
    std::vector<uint8_t> bytes(size);
    if (size > 0 && !image.ReadBytes(data.m_nRva, bytes.data(), size)) bytes.clear();
    return bytes;
}
