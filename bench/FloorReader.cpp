// The floor of the graph forms of ornavue-cli, as a program: reads the files
// named on its command line once each, their export tables and every import
// descriptor's entries, as the graph reads each module, and prints nothing
// but a count. bench/cli_whole_process.sh runs it on the files of a program's
// graph beside ornavue-cli --list, --missing and --recursive --json.

#include <cstdio>

#include "analysis/pe/ExportTable.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"

int main(int argc, char** argv) {
    size_t rows = 0;
    for (int i = 1; i < argc; ++i) {
        const std::optional<CImageView> image = CImageView::Open(argv[i]);
        if (!image) continue;
        rows += CExportTable::ReadEntries(*image).m_vecEntries.size();
        ReadBudget budget = ReadBudget::ForFile(image->FileSize());
        uint32_t count = 1;
        std::vector<ImportLookup> entries;
        for (const CImportTable::Descriptor& d : CImportTable::ReadDescriptors(*image, budget))
            if (!CImportTable::ReadEntries(*image, d, entries, count, budget)) break;
        rows += entries.size();
    }
    std::printf("%zu\n", rows);
    return 0;
}
