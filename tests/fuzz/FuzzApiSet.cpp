// The API-set schema reader on fuzzed bytes: as an ".apiset" section, and as
// the image apisetschema.dll that holds one. However its entries point, a
// schema reads within its budget, and its rows make the same schema again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/pe/ImageView.h"
#include "analysis/search/ApiSetSchema.h"

namespace {

void Check(const CApiSetSchema& schema, size_t sectionSize) {
    if (schema.EntryCount() > sectionSize / 12 + 1) __builtin_trap();
    const std::vector<CApiSetSchema::Row> rows = schema.Rows();
    // Each character of the rows was read from the section: within its budget.
    uint64_t chars = 0;
    for (const CApiSetSchema::Row& row : rows) {
        for (const std::string* text : {&row.m_strName, &row.m_strImporter, &row.m_strHost})
            if (text->size() > CApiSetSchema::kMaxNameBytes / 2) __builtin_trap();
        chars += row.m_strName.size() + row.m_strImporter.size() + row.m_strHost.size();
    }
    if (chars > 4 * uint64_t{sectionSize} + 4096) __builtin_trap();
    // A profile stores the rows and reads the schema back from them.
    if (CApiSetSchema::FromRows(schema.Version(), rows).Rows() != rows) __builtin_trap();
    for (const CApiSetSchema::Row& row : rows) {
        const CApiSetSchema::Result r = schema.Resolve("api-" + row.m_strName + ".dll", "a.dll");
        (void)r;
    }
    schema.Resolve("api-ms-win-core-synch-l1-2-0.dll", "kernel32.dll");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    if (const auto schema = CApiSetSchema::Parse(bytes, error))
        Check(*schema, bytes.size());
    else if (error.empty())
        __builtin_trap();  // a schema refused says why

    const auto image = CImageView::FromBytes(std::make_shared<const std::vector<uint8_t>>(bytes));
    if (!image) return 0;
    error.clear();
    if (const auto section = CApiSetSchema::Section(*image, error)) {
        if (section->size() > CApiSetSchema::kMaxSectionBytes) __builtin_trap();
        if (const auto schema = CApiSetSchema::Parse(*section, error))
            Check(*schema, section->size());
    }
    return 0;
}
