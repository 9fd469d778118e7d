#include "tests/support/HiveWriter.h"

#include <cstring>

namespace testhive {

namespace {

constexpr uint32_t kBinStart = 0x1000;
constexpr uint32_t kNone = 0xFFFFFFFF;

class Bin {
public:
    // A cell of n data bytes (size field included, 8-aligned); its offset
    // from the first bin.
    uint32_t Cell(size_t n) {
        const size_t size = (n + 4 + 7) & ~size_t{7};
        const auto at = static_cast<uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), size, uint8_t{0});
        Put32(at, static_cast<uint32_t>(-static_cast<int32_t>(size)));
        return at;
    }
    void Put16(uint32_t at, uint16_t v) { std::memcpy(&m_bytes[at], &v, 2); }
    void Put32(uint32_t at, uint32_t v) { std::memcpy(&m_bytes[at], &v, 4); }
    void Bytes(uint32_t at, const void* p, size_t n) { std::memcpy(&m_bytes[at], p, n); }
    Bin() {
        m_bytes.reserve(0x1000);
        m_bytes.assign(32, 0);
    }  // the bin's header
    std::vector<uint8_t> m_bytes;
};

uint32_t WriteKey(Bin& bin, const Key& key, uint32_t parent, bool root, uint32_t sk) {
    const uint32_t nk = bin.Cell(76 + key.m_strName.size());
    const uint32_t d = nk + 4;  // the cell's data
    bin.Bytes(d, "nk", 2);
    bin.Put16(d + 2, static_cast<uint16_t>(root ? 0x2C : 0x20));  // ASCII name (and root)
    bin.Put32(d + 16, parent);
    bin.Put32(d + 20, static_cast<uint32_t>(key.m_vecKeys.size()));
    bin.Put32(d + 28, kNone);
    bin.Put32(d + 32, kNone);
    bin.Put32(d + 36, static_cast<uint32_t>(key.m_vecValues.size()));
    bin.Put32(d + 40, kNone);
    bin.Put32(d + 44, sk);
    bin.Put32(d + 48, kNone);
    bin.Put16(d + 72, static_cast<uint16_t>(key.m_strName.size()));
    bin.Bytes(d + 76, key.m_strName.data(), key.m_strName.size());
    if (!key.m_vecValues.empty()) {
        std::vector<uint32_t> vks;
        for (const Value& v : key.m_vecValues) {
            std::vector<uint8_t> data;
            if (v.m_nType == 4) {
                data.resize(4);
                std::memcpy(data.data(), &v.m_nDword, 4);
            } else {
                for (char c : v.m_strText) data.insert(data.end(), {static_cast<uint8_t>(c), 0});
                data.insert(data.end(), {0, 0});
            }
            const uint32_t vk = bin.Cell(20 + v.m_strName.size());
            const uint32_t vd = vk + 4;
            bin.Bytes(vd, "vk", 2);
            bin.Put16(vd + 2, static_cast<uint16_t>(v.m_strName.size()));
            bin.Put32(vd + 12, v.m_nType);
            bin.Put16(vd + 16, 1);  // ASCII name
            bin.Bytes(vd + 20, v.m_strName.data(), v.m_strName.size());
            if (data.size() <= 4) {
                // Four bytes or fewer are kept in the offset field itself.
                bin.Put32(vd + 4, static_cast<uint32_t>(data.size()) | 0x80000000u);
                bin.Bytes(vd + 8, data.data(), data.size());
            } else {
                const uint32_t cell = bin.Cell(data.size());
                bin.Bytes(cell + 4, data.data(), data.size());
                bin.Put32(vd + 4, static_cast<uint32_t>(data.size()));
                bin.Put32(vd + 8, cell);
            }
            vks.push_back(vk);
        }
        const uint32_t list = bin.Cell(vks.size() * 4);
        for (size_t i = 0; i < vks.size(); ++i)
            bin.Put32(list + 4 + static_cast<uint32_t>(i * 4), vks[i]);
        bin.Put32(d + 40, list);
    }
    if (!key.m_vecKeys.empty()) {
        std::vector<uint32_t> children;
        for (const Key& child : key.m_vecKeys)
            children.push_back(WriteKey(bin, child, nk, false, sk));
        // An "li" list: the subkeys' offsets alone.
        const uint32_t li = bin.Cell(4 + children.size() * 4);
        bin.Bytes(li + 4, "li", 2);
        bin.Put16(li + 6, static_cast<uint16_t>(children.size()));
        for (size_t i = 0; i < children.size(); ++i)
            bin.Put32(li + 8 + static_cast<uint32_t>(i * 4), children[i]);
        bin.Put32(d + 28, li);
    }
    return nk;
}

}  // namespace

std::vector<uint8_t> Write(const Key& root) {
    Bin bin;
    // One security cell that every key shares, linked to itself.
    const uint8_t descriptor[20] = {1, 0, 0x04, 0x80};  // revision 1, self-relative
    const uint32_t sk = bin.Cell(20 + sizeof descriptor);
    bin.Bytes(sk + 4, "sk", 2);
    bin.Put32(sk + 8, sk);
    bin.Put32(sk + 12, sk);
    bin.Put32(sk + 16, 1);
    bin.Put32(sk + 20, sizeof descriptor);
    bin.Bytes(sk + 24, descriptor, sizeof descriptor);
    const uint32_t rootCell = WriteKey(bin, root, 0, true, sk);
    // The bin fills whole pages; what is left is one free cell.
    const size_t used = bin.m_bytes.size();
    size_t size = (used + 0xFFF) & ~size_t{0xFFF};
    if (size - used < 8) size += 0x1000;
    bin.m_bytes.resize(size, 0);
    bin.Put32(static_cast<uint32_t>(used), static_cast<uint32_t>(size - used));
    bin.Bytes(0, "hbin", 4);
    bin.Put32(4, 0);
    bin.Put32(8, static_cast<uint32_t>(size));

    std::vector<uint8_t> out(kBinStart, 0);
    const auto put = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
    std::memcpy(out.data(), "regf", 4);
    put(4, 1);
    put(8, 1);
    put(20, 1);  // version 1.3
    put(24, 3);
    put(28, 0);
    put(32, 1);
    put(36, rootCell);
    put(40, static_cast<uint32_t>(size));
    put(44, 1);
    uint32_t sum = 0;
    for (size_t i = 0; i < 508; i += 4) {
        uint32_t v;
        std::memcpy(&v, &out[i], 4);
        sum ^= v;
    }
    put(508, sum);
    out.resize(kBinStart + bin.m_bytes.size());
    std::memcpy(out.data() + kBinStart, bin.m_bytes.data(), bin.m_bytes.size());
    return out;
}

std::vector<uint8_t> SystemHive(const std::vector<std::string>& knownDlls, uint32_t current) {
    Key known{"KnownDLLs", {}, {}};
    known.m_vecValues.push_back({"DllDirectory", 2, "%SystemRoot%\\system32", 0});
    for (const std::string& dll : knownDlls)
        known.m_vecValues.push_back({dll.substr(0, dll.rfind('.')), 1, dll, 0});
    Key control{"Control", {}, {Key{"Session Manager", {}, {known}}}};
    const std::string set = "ControlSet00" + std::to_string(current);
    Key root{"ROOT", {}, {}};
    root.m_vecKeys.push_back(Key{"Select", {{"Current", 4, "", current}}, {}});
    root.m_vecKeys.push_back(Key{set, {}, {control}});
    return Write(root);
}

}  // namespace testhive
