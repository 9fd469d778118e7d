/*
 * Makes a small certificate authority by running openssl in a folder, then signs PE files with
 * osslsigncode using those keys. The constructor leaves keys, certificates and the authority's
 * files in the folder, and the later calls find them there by name, so Ready() should be checked
 * before signing. Signature reads a signature back out of a signed file, while AppendEntry edits
 * the certificate table's bytes directly and runs no tool.
 */
#include "tests/support/SignedFixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/support/PeBuilder.h"

namespace testpe {

namespace {

// The braces group the command so that the redirection covers each part of a chain joined by &&,
// not just the last. It runs in a child shell, so a cd in it leaves the test's own directory
// alone.
bool Run(const std::string& command) {
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

// Nothing is escaped, so the path must hold no single quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The leaf, tsa and root sections are chosen by name with -extensions. With copy_extensions set to
// none, a certificate's extensions come from here and not from its request.
constexpr const char* kCaConfig = R"([ca]
default_ca = d
[d]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = p
copy_extensions = none
[p]
commonName = supplied
organizationName = optional
[leaf]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
extendedKeyUsage = codeSigning
[tsa]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
extendedKeyUsage = critical,timeStamping
[root]
basicConstraints = critical,CA:TRUE
keyUsage = keyCertSign,cRLSign
)";

// 2024-05-01 12:00:00 UTC.
constexpr const char* kStampSeconds = "1714564800";

}  // namespace

CSignedFixture::CSignedFixture(std::string folder) : m_strFolder(std::move(folder)) {
    std::ofstream(m_strFolder + "ca.cnf") << kCaConfig;
    // openssl ca needs its database to exist, even if empty. Each stream is a temporary, closed at
    // the end of its statement, so the files are complete before openssl reads them.
    std::ofstream(m_strFolder + "index.txt");
    std::ofstream(m_strFolder + "serial") << "01\n";
    const std::string cd = "cd " + Quoted(m_strFolder) + " && ";
    const auto request = [&](const std::string& name, const std::string& subject) {
        return Run(cd + "openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " +
                   name + ".csr -subj '" + subject + "'");
    };
    // Signs name.csr with the root's key. The explicit dates, written YYYYMMDDHHMMSSZ, allow a
    // certificate that has already expired.
    const auto issue = [&](const std::string& name, const std::string& from, const std::string& to,
                           const std::string& extensions) {
        return Run(cd + "openssl ca -batch -config ca.cnf -cert root.pem -keyfile root.key -in " +
                   name + ".csr -out " + name + ".pem -startdate " + from + " -enddate " + to +
                   " -extensions " + extensions + " -notext");
    };
    // The order matters: issue needs root.pem and root.key, and the chain file needs both
    // certificates. The first failure skips the rest and leaves m_bReady false.
    m_bReady =
        request("root", "/CN=Ornavue Test Root/O=Ornavue") &&
        Run(cd +
            "openssl ca -batch -config ca.cnf -selfsign -keyfile root.key -in root.csr -out "
            "root.pem -startdate 20200101000000Z -enddate 20400101000000Z -extensions root "
            "-notext") &&
        request("signer", "/CN=Ornavue Past Signer/O=Ornavue") &&
        issue("signer", "20230101000000Z", "20250101000000Z", "leaf") &&
        request("tsa", "/CN=Ornavue Test TSA/O=Ornavue") &&
        issue("tsa", "20200101000000Z", "20400101000000Z", "tsa") &&
        Run(cd + "cat tsa.pem root.pem > tsa-chain.pem") &&
        Run(cd +
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout lone-tsa.key -out lone-tsa.pem "
            "-days 3650 -subj '/CN=Lone TSA' -addext extendedKeyUsage=critical,timeStamping") &&
        Run(cd +
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout other-root.key -out "
            "other-root.pem -days 3650 -subj '/CN=Other Root'");
}

bool CSignedFixture::Sign(const std::string& in, const std::string& out, const std::string& hash,
                          Stamp stamp, bool nest) const {
    std::string command = "osslsigncode sign" + std::string(nest ? " -nest" : "") + " -certs " +
                          Quoted(m_strFolder + "signer.pem") + " -key " +
                          Quoted(m_strFolder + "signer.key") + " -h " + hash + " -time " +
                          kStampSeconds;
    if (stamp != Stamp::None) {
        // ByTheRoot pairs tsa-chain.pem with tsa.key, so the root travels with the stamp;
        // SelfSigned pairs lone-tsa.pem with lone-tsa.key.
        const std::string tsa = stamp == Stamp::ByTheRoot ? "tsa" : "lone-tsa";
        command += " -TSA-certs " +
                   Quoted(m_strFolder + (stamp == Stamp::ByTheRoot ? "tsa-chain" : tsa) + ".pem") +
                   " -TSA-key " + Quoted(m_strFolder + tsa + ".key") + " -TSA-time " +
                   kStampSeconds;
    }
    // A file left by an earlier call must not pass for this one's output. As this happens before
    // in is read, in and out must be different files.
    std::remove(out.c_str());
    return Run(command + " -in " + Quoted(in) + " -out " + Quoted(out));
}

std::vector<uint8_t> CSignedFixture::Signature(const std::string& file) const {
    const std::string out = m_strFolder + "extracted.p7";
    std::remove(out.c_str());
    // An empty result means that the extraction failed.
    if (!Run("osslsigncode extract-signature -in " + Quoted(file) + " -out " + Quoted(out)))
        return {};
    return ReadFile(out);
}

// The file must already have a certificate table that ends it, because the image is cut at that
// table's end before the entry is added.
void CSignedFixture::AppendEntry(const std::string& file, const std::vector<uint8_t>& bytes,
                                 uint16_t type, uint32_t length) {
    std::vector<uint8_t> image = ReadFile(file);
    uint32_t peOffset = 0;
    std::memcpy(&peOffset, &image[0x3C], 4);
    uint16_t magic = 0;
    std::memcpy(&magic, &image[peOffset + 24], 2);
    // The optional header starts 24 bytes after the PE offset (4 of signature, 20 of file header).
    // Its directories start 96 bytes in for PE32 or 112 for PE32+, and the certificate table is
    // number 4 at 8 bytes each. With a PE offset of 128, a PE32 entry is at 128 + 24 + 96 + 32 =
    // 280.
    const size_t entry = peOffset + 24 + (magic == 0x20B ? 112 : 96) + 8 * 4;
    uint32_t at = 0, size = 0;
    std::memcpy(&at, &image[entry], 4);
    std::memcpy(&size, &image[entry + 4], 4);
    // The table ends the file: the new entry goes after it, 8-byte aligned.
    image.resize(at + size);
    while (image.size() % 8) image.push_back(0);
    // The length counts the 8-byte header but not the padding: 10 bytes give 18, and the entry
    // then fills 24.
    const uint32_t own = static_cast<uint32_t>(8 + bytes.size());
    const uint32_t claimed = length ? length : own;
    const uint16_t revision = 0x0200;
    const size_t header = image.size();
    image.resize(header + 8);
    std::memcpy(&image[header], &claimed, 4);
    std::memcpy(&image[header + 4], &revision, 2);
    std::memcpy(&image[header + 6], &type, 2);
    image.insert(image.end(), bytes.begin(), bytes.end());
    while (image.size() % 8) image.push_back(0);
    // The directory's size covers the old entries, the new one and all padding. It is right even
    // when the entry's own header claims a false length.
    size = static_cast<uint32_t>(image.size() - at);
    std::memcpy(&image[entry + 4], &size, 4);
    WriteFile(file, image);
}

}  // namespace testpe
