// The image view and both table readers on one fuzzed image.

#include <cstddef>
#include <cstdint>

#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/ModuleGraph.h"
#include "analysis/pe/CertificateTable.h"
#include "analysis/pe/ExportTable.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"
#include "analysis/pe/SecurityReader.h"
#include "analysis/pe/VersionResource.h"
#include "analysis/pe/clr/ClrMetadata.h"
#include "analysis/text/RowFormatter.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    folder.Write("image.dll", {data, size});
    std::optional<CImageView> image = CImageView::Open(folder.Path() + "image.dll");
    if (!image) return 0;

    FunctionInfoArray exports;
    // The version resource: whatever the resource directory and the block
    // lengths say, the strings stay within their bounds.
    if (const std::optional<VersionInfo> version = CVersionResource::Read(*image)) {
        if (version->m_vecStrings.size() > CVersionResource::kMaxStrings) __builtin_trap();
        for (const auto& [key, value] : version->m_vecStrings)
            if (value.size() > 4 * CVersionResource::kMaxChars) __builtin_trap();
    }
    // The CLR metadata: bounded tables and names, whatever the counts say.
    if (const std::optional<ClrInfo> clr = CClrMetadata::Read(*image)) {
        if (clr->m_vecAssemblyRefs.size() > CClrMetadata::kMaxRows ||
            clr->m_vecModuleRefs.size() > CClrMetadata::kMaxRows)
            __builtin_trap();
        size_t functions = 0;
        for (const ClrInfo::ModuleRef& ref : clr->m_vecModuleRefs) {
            if (ref.m_strName.size() > CClrMetadata::kMaxName) __builtin_trap();
            functions += ref.m_vecFunctions.size();
        }
        if (functions > CClrMetadata::kMaxRows) __builtin_trap();
    }
    // The certificate table: bounded entries, and digest ranges inside the file.
    if (CCertificateTable::Read(*image).size() > CCertificateTable::kMaxCertificates)
        __builtin_trap();
    for (const auto& [from, to] : CCertificateTable::DigestRanges(*image))
        if (from >= to || to > image->FileSize()) __builtin_trap();
    // The security facts: a bounded callback count and PDB path, an overlay
    // inside the file, whatever the load configuration and debug and TLS
    // directories say.
    const SecurityInfo security = CSecurityReader::Read(*image);
    if (security.m_nTlsCallbacks > CSecurityReader::kMaxTlsCallbacks ||
        (security.m_optPdb && security.m_optPdb->size() > CSecurityReader::kMaxPdbPath) ||
        security.m_nOverlay > image->FileSize())
        __builtin_trap();
    const ExportList list = CExportTable::ReadEntries(*image);
    CRowFormatter::AppendExportRows(list, exports);
    for (const auto& [text, entry] : list.m_vecNames)
        if (!list.ByName(list.Text(text))) __builtin_trap();  // every indexed name is found

    ReadBudget budget = ReadBudget::ForFile(image->FileSize());
    const auto descriptors = CImportTable::ReadDescriptors(*image, budget);
    // What is left for the entries, for each of the two readers below.
    ReadBudget rowBudget = budget;
    uint32_t count = 1;
    std::vector<ImportLookup> entries;
    for (const auto& d : descriptors)
        if (!CImportTable::ReadEntries(*image, d, entries, count, budget)) break;
    FunctionInfoArray imports;
    // The same entries read and checked as the graph does.
    uint32_t rowCount = 1;
    for (const auto& d : descriptors)
        if (!CImportTable::ReadRows(*image, d, imports, rowCount, rowBudget)) break;
    if (imports.size() != entries.size()) __builtin_trap();  // the two readers agree
    for (size_t i = 0; i < imports.size(); ++i) CModuleGraph::CheckRow(imports, i, list, false);

    // Reads anywhere: the view must answer every RVA without leaving the file.
    for (size_t off = 0; off + 4 <= std::min<size_t>(size, 256); off += 4) {
        uint32_t rva;
        std::memcpy(&rva, data + off, 4);
        (void)image->Read<uint64_t>(rva);
        (void)image->ReadCString(rva, 4096);
        (void)image->BackedSize(rva);
    }
    return 0;
}
