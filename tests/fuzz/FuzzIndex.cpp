// The index on fuzzed JSON Lines shards: a line that reads as a record is
// stored in an index in memory, read back as it was stored, and the
// questions are asked of it; the image a system profile makes of it is read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/pe/ExportTable.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "index/ArchiveIndex.h"
#include "index/IndexQuestions.h"
#include "index/ProfileImage.h"
#include "report/index/RecordJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<CArchiveIndex> index = [] {
        std::string error;
        return CArchiveIndex::Open(":memory:", error);
    }();
    if (!index) __builtin_trap();
    std::string error;
    const auto record = CRecordJson::Read({reinterpret_cast<const char*>(data), size}, error);
    if (!record) {
        if (error.empty()) __builtin_trap();  // a line refused says why
        return 0;
    }
    if (!index->Put(*record)) __builtin_trap();
    const auto back = index->Get(record->m_strPath);
    if (!back || !(*back == *record)) __builtin_trap();
    CIndexQuestions questions(*index);
    for (const IndexRecord::Edge& e : record->m_vecEdges) {
        questions.Dependents({CArchiveIndex::DllKey(e.m_strDll), {}, std::nullopt});
        for (const IndexRecord::Import& i : e.m_vecImports)
            questions.Dependents(
                {CArchiveIndex::DllKey(e.m_strDll), i.m_strFunction, i.m_optOrdinal});
    }
    questions.Missing();
    // A system profile's image of the record: made within its bound, read
    // by the view it was made for, its tables read as a file's are.
    if (const auto bytes = CProfileImage::Build(*record)) {
        if (bytes->size() > CProfileImage::kMaxBytes + (1u << 20)) __builtin_trap();
        const auto image = CImageView::FromBytes(bytes);
        if (!image) __builtin_trap();
        const ExportList exports = CExportTable::ReadEntries(*image);
        if (exports.m_vecEntries.size() > 65536) __builtin_trap();
        ReadBudget budget = ReadBudget::ForFile(image->FileSize());
        CImportTable::ReadDescriptors(*image, budget);
        CImportTable::ReadDelayDescriptors(*image, budget);
    }
    // The index stays small: each input's file goes again.
    index->Remove(record->m_strPath);
    return 0;
}
