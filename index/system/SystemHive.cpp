#include "index/system/SystemHive.h"

#include <hivex.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "analysis/search/FileProbe.h"

namespace {

struct HiveCloser {
    void operator()(hive_h* h) const { hivex_close(h); }
};
using Hive = std::unique_ptr<hive_h, HiveCloser>;

// A string that libhivex made (malloc'ed): taken and freed.
// A value's type as the hive stores it: libhivex writes the file's 32-bit
// type into its enum as it stands, and a hostile hive's type is no value of
// that enum; it is read back as the number it is. Nothing when the value
// cannot be read.
std::optional<uint32_t> TypeOf(hive_h* h, hive_value_h v, size_t& len) {
    alignas(hive_type) unsigned char stored[sizeof(hive_type)] = {};
    if (hivex_value_type(h, v, reinterpret_cast<hive_type*>(stored), &len) != 0)
        return std::nullopt;
    std::underlying_type_t<hive_type> type;
    std::memcpy(&type, stored, sizeof type);
    return static_cast<uint32_t>(type);
}

std::optional<std::string> Taken(char* text) {
    if (!text) return std::nullopt;
    std::string out(text);
    std::free(text);
    return out;
}

// A file name as the list gives it: plain, printable and not too long.
bool IsDllName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':') return false;
    return name != "." && name != "..";
}

}  // namespace

std::optional<std::vector<std::string>> CSystemHive::KnownDlls(const std::string& path,
                                                               std::string& error) {
    // libhivex reads the whole file: only a regular file of a bounded size.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return std::nullopt;
    }
    if (st.st_size > kMaxBytes) {
        error = "larger than 512 MiB: not read";
        return std::nullopt;
    }
    errno = 0;
    Hive hive(hivex_open(path.c_str(), 0));
    if (!hive) {
        error = std::string("not a registry hive") +
                (errno ? std::string(" (") + std::strerror(errno) + ")" : "");
        return std::nullopt;
    }
    hive_h* h = hive.get();
    const hive_node_h root = hivex_root(h);
    if (!root) {
        error = "the hive has no root key";
        return std::nullopt;
    }
    // The control set in use: Select\Current names ControlSet00N.
    std::string controlSet = "ControlSet001";
    if (const hive_node_h select = hivex_node_get_child(h, root, "Select"))
        if (const hive_value_h current = hivex_node_get_value(h, select, "Current")) {
            size_t len = 0;
            if (TypeOf(h, current, len) == uint32_t{hive_t_REG_DWORD}) {
                const int32_t n = hivex_value_dword(h, current);
                if (n > 0 && n < 1000) {
                    char name[32];
                    std::snprintf(name, sizeof name, "ControlSet%03d", n);
                    controlSet = name;
                }
            }
        }
    hive_node_h node = hivex_node_get_child(h, root, controlSet.c_str());
    for (const char* step : {"Control", "Session Manager", "KnownDLLs"})
        if (node) node = hivex_node_get_child(h, node, step);
    if (!node) {
        error = "no key " + controlSet + "\\Control\\Session Manager\\KnownDLLs";
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::unique_ptr<hive_value_h, decltype(&std::free)> values(hivex_node_values(h, node),
                                                               &std::free);
    if (!values) {
        error = "the values of KnownDLLs cannot be read";
        return std::nullopt;
    }
    // A real list has some tens of entries; a hostile hive is cut short.
    constexpr size_t kMaxEntries = 4096;
    for (size_t i = 0; values.get()[i] != 0 && names.size() < kMaxEntries; ++i) {
        const hive_value_h v = values.get()[i];
        const std::optional<std::string> key = Taken(hivex_value_key(h, v));
        if (!key) continue;
        const std::string upper = CFileProbe::ToUpper(*key);
        if (upper == "DLLDIRECTORY" || upper == "DLLDIRECTORY32") continue;
        size_t len = 0;
        const std::optional<uint32_t> type = TypeOf(h, v, len);
        if (type != uint32_t{hive_t_REG_SZ} && type != uint32_t{hive_t_REG_EXPAND_SZ}) continue;
        std::optional<std::string> name = Taken(hivex_value_string(h, v));
        if (name && IsDllName(*name)) names.push_back(std::move(*name));
    }
    return names;
}
