/*
 * Tells a file's format from its bytes by testing signatures in a fixed order. Probe reads two
 * short pieces, at the start and at 32 KiB, and only a file that starts with "MZ" goes on to
 * ProbeOverlay, which opens it again as a PE image and searches what follows. When nothing
 * matches, the format stays None and the error empty, also for a PE image that cannot be opened.
 */
#include "unpack/InstallerProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "analysis/pe/ImageView.h"

namespace {

using Format = CInstallerProbe::Format;

// The length is passed because signatures may hold zero bytes. at is compared first, so the
// subtraction cannot wrap.
bool StartsWith(const std::vector<uint8_t>& bytes, size_t at, const char* sig, size_t n) {
    return at <= bytes.size() && n <= bytes.size() - at && std::memcmp(&bytes[at], sig, n) == 0;
}

// The archive format whose signature starts at bytes[at], if any.
Format ArchiveAt(const std::vector<uint8_t>& bytes, size_t at) {
    if (StartsWith(bytes, at, "PK\3\4", 4) || StartsWith(bytes, at, "PK\5\6", 4))
        return Format::Zip;
    if (StartsWith(bytes, at, "7z\xBC\xAF\x27\x1C", 6)) return Format::SevenZip;
    // A cabinet's four reserved bytes after "MSCF" are zero.
    if (StartsWith(bytes, at, "MSCF\0\0\0\0", 8)) return Format::Cab;
    return Format::None;
}

// Reads up to n bytes at offset off of fd.
std::vector<uint8_t> ReadAt(int fd, uint64_t off, size_t n) {
    std::vector<uint8_t> bytes(n);
    size_t got = 0;
    // pread may return less than asked. The end of the file or an error leaves a shorter vector,
    // on which StartsWith simply fails: a file under 32 KiB gives an empty volume.
    while (got < n) {
        const ssize_t r = ::pread(fd, bytes.data() + got, n - got, static_cast<off_t>(off + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    bytes.resize(got);
    return bytes;
}

// What follows a PE image: an installer's data or an archive.
CInstallerProbe::Result ProbeOverlay(const std::string& path) {
    CInstallerProbe::Result result;
    const std::optional<CImageView> image = CImageView::Open(path);
    if (!image) return result;
    const uint64_t start = image->RawDataEnd();
    if (start >= image->FileSize()) return result;
    const uint64_t size = std::min(image->FileSize() - start, CInstallerProbe::kOverlayWindow);
    std::vector<uint8_t> overlay(static_cast<size_t>(size));
    if (!image->ReadFileBytes(start, overlay.data(), overlay.size())) return result;
    // Inno Setup's loader finds its data right after the image.
    if (StartsWith(overlay, 0, "Inno Setup Setup Data (", 23) ||
        StartsWith(overlay, 0, "Inno Setup Messages (", 21)) {
        result.m_eFormat = Format::Inno;
        result.m_nOffset = start;
        return result;
    }
    // NSIS looks for its first header at each 512-byte boundary from the
    // image's end: flags, 0xDEADBEEF, "NullsoftInst".
    for (uint64_t at = (start + 511) / 512 * 512 - start; at < overlay.size(); at += 512)
        if (StartsWith(overlay, static_cast<size_t>(at) + 4, "\xEF\xBE\xAD\xDENullsoftInst", 16)) {
            result.m_eFormat = Format::Nsis;
            // at counts from start but follows the file's own 512-byte boundaries: with start 1000
            // the first at is 24, file offset 1024. The offset reported is that of the flags, 4
            // bytes before the signature.
            result.m_nOffset = start + at;
            return result;
        }
    // Tried last and at each byte, since a stub's archive may start anywhere. An archive signature
    // inside Inno Setup or NSIS data would otherwise be reported as a self-extractor.
    for (size_t at = 0; at < overlay.size(); ++at)
        if (const Format inner = ArchiveAt(overlay, at); inner != Format::None) {
            result.m_eFormat = Format::SelfExtractor;
            result.m_eInner = inner;
            result.m_nOffset = start + at;
            return result;
        }
    return result;
}

}  // namespace

CInstallerProbe::Result CInstallerProbe::Probe(const std::string& path) {
    Result result;
    // O_NONBLOCK keeps the open from waiting for a writer when path is a FIFO; fstat then refuses
    // whatever is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        result.m_strError = std::strerror(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.m_strError = "not a regular file";
        return result;
    }
    // ISO 9660's first volume descriptor is at 32 KiB, after the system area.
    const std::vector<uint8_t> head = ReadAt(fd, 0, 64);
    const std::vector<uint8_t> volume = ReadAt(fd, 0x8000, 8);
    ::close(fd);
    // Any compound file has this signature, an old Office document too. Whether it is an MSI
    // database shows only when CMsiUnpacker opens it.
    if (StartsWith(head, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
        result.m_eFormat = Format::Msi;
        return result;
    }
    if (const Format format = ArchiveAt(head, 0); format != Format::None) {
        result.m_eFormat = format;
        return result;
    }
    // A volume descriptor's byte 0 is its type, so the identifier is compared from byte 1.
    if (StartsWith(volume, 1, "CD001", 5)) {
        result.m_eFormat = Format::Iso;
        return result;
    }
    if (StartsWith(head, 0, "MZ", 2)) return ProbeOverlay(path);
    return result;
}

// With no default label, a compiler can warn of an enumerator without a case; the last return
// serves values outside the enum.
const char* CInstallerProbe::Name(Format format) {
    switch (format) {
        case Format::None:
            return "no installer";
        case Format::Zip:
            return "ZIP archive";
        case Format::SevenZip:
            return "7z archive";
        case Format::Cab:
            return "cabinet";
        case Format::Iso:
            return "ISO image";
        case Format::Msi:
            return "MSI installer";
        case Format::Nsis:
            return "NSIS installer";
        case Format::Inno:
            return "Inno Setup installer";
        case Format::SelfExtractor:
            return "self-extracting archive";
    }
    return "no installer";
}
