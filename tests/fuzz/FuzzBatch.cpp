// Batch input and hashing: the input's first part is the list of paths as
// --batch reads it from standard input (NUL-separated when its first byte is
// odd), the other parts the files f1 to f4 of a scratch folder. Each path
// read is taken as a name in that folder (no slash, nothing above it; a NUL
// byte stays), and the batch runs with --hash: one line for each path, in
// order, each a JSON object that parses, with the file's size and the
// SHA-256 of its bytes.

#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/text/NameText.h"
#include "batch/BatchRunner.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

std::string Sha256(std::span<const uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr))
        __builtin_trap();
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    folder.Clear();
    const auto parts = fuzz::Split(data, size, 5);
    for (size_t i = 1; i < parts.size(); ++i) folder.Write("f" + std::to_string(i), parts[i]);

    std::istringstream input(
        std::string(reinterpret_cast<const char*>(parts[0].data()), parts[0].size()));
    const bool nul = !parts[0].empty() && (parts[0][0] & 1);
    std::vector<std::string> paths;
    std::string path;
    bool failed = false;
    while (paths.size() < 16 && CBatchRunner::NextPath(input, nul, path, failed)) {
        // An entry holds no separator (a line's CR is dropped once: a name may end in one).
        if (path.empty() || path.find(nul ? '\0' : '\n') != std::string::npos) __builtin_trap();
        std::string name;
        for (char c : path) name += c == '/' ? '_' : c;
        if (name[0] == '.') name.insert(0, "_");
        paths.push_back(folder.Path() + name);
    }
    if (failed) __builtin_trap();  // a string never fails to be read

    CBatchRunner::Options options;
    options.m_nJobs = 2;
    options.m_bHash = true;
    std::ostringstream out;
    const CBatchRunner::Result result = CBatchRunner(CSearchPath{}, options).Run(paths, out);
    if (result.m_nFiles != paths.size() || result.m_bOutputFailed) __builtin_trap();
    std::istringstream lines(out.str());
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line)) {
        if (n == paths.size()) __builtin_trap();
        rapidjson::Document doc;
        if (doc.Parse(line.data(), line.size()).HasParseError() || !doc.IsObject())
            __builtin_trap();
        const auto file = doc.FindMember("file");
        if (file == doc.MemberEnd() || !file->value.IsString() ||
            std::string(file->value.GetString(), file->value.GetStringLength()) !=
                CNameText::ToValidUtf8(paths[n]))
            __builtin_trap();
        // A path with a NUL byte names no file: nothing of the one its name stops at.
        if (paths[n].find('\0') != std::string::npos &&
            (!doc.HasMember("error") || doc.HasMember("sha256") || doc.HasMember("size")))
            __builtin_trap();
        // A file the input wrote: its size and the digest of its bytes.
        for (size_t i = 1; i < parts.size(); ++i) {
            if (paths[n] != folder.Path() + "f" + std::to_string(i)) continue;
            const auto sizeMember = doc.FindMember("size");
            const auto sha = doc.FindMember("sha256");
            if (sizeMember == doc.MemberEnd() || !sizeMember->value.IsUint64() ||
                sizeMember->value.GetUint64() != parts[i].size())
                __builtin_trap();
            if (sha == doc.MemberEnd() || !sha->value.IsString() ||
                sha->value.GetString() != Sha256(parts[i]))
                __builtin_trap();
        }
        ++n;
    }
    if (n != paths.size()) __builtin_trap();
    return 0;
}
