// CDependencyAnalyzer::Analyze on a fuzzed module whose supplying modules are
// fuzzed siblings in a scratch folder: the input's first part is the module,
// each further part the file of the module its import directory names next.

#include <cstddef>
#include <cstdint>

#include "DependencyAnalyzer.h"
#include "FuzzInput.h"
#include "ImportTable.h"
#include "ReadBudget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    folder.Clear();
    const auto parts = fuzz::Split(data, size, 6);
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

    CDependencyAnalyzer analyzer;
    DependencyTree tree = analyzer.Analyze(folder.Path() + "main.exe");
    size_t rows = 0;
    for (const auto& [name, info] : analyzer.GetModules())
        rows += info.m_arrExports.size() + info.m_arrImports.size();
    (void)rows;
    return 0;
}
