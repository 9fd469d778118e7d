// The whole graph with the delay-load imports of a fuzzed module whose
// suppliers are fuzzed siblings in a scratch folder (the files its import
// and delay-load directories name, in that order), reported with decorated
// names undecorated, and its ship list copied into a folder of the scratch
// folder; the input's last part is a compiler driver's output. The reports
// must parse; each copy must land in the folder and equal its source.

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"
#include "analysis/search/SearchFolders.h"
#include "analysis/text/NameText.h"
#include "report/GraphReport.h"
#include "report/ship/ShipList.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

void MustParse(const std::string& json) {
    if (!CNameText::IsValidUtf8(json)) __builtin_trap();
    rapidjson::Document doc;
    if (doc.Parse(json.data(), json.size()).HasParseError()) __builtin_trap();
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    folder.Clear();
    const auto parts = fuzz::Split(data, size, 8);
    const std::string main = folder.Path() + "main.exe";
    folder.Write("main.exe", parts[0]);

    // The modules both directories name become the files that follow.
    std::vector<std::string> suppliers;
    std::set<std::string> named{"MAIN.EXE", "OUT"};
    if (std::optional<CImageView> image = CImageView::Open(main)) {
        ReadBudget budget = ReadBudget::ForFile(image->FileSize());
        auto take = [&](const CImportTable::DescriptorList& list) {
            for (const auto& d : list)
                if (CModuleLocator::IsPlainFileName(d.m_strName) && d.m_strName.size() < 64 &&
                    named.insert(CFileProbe::ToUpper(d.m_strName)).second)
                    suppliers.push_back(d.m_strName);
        };
        take(CImportTable::ReadDescriptors(*image, budget));
        take(CImportTable::ReadDelayDescriptors(*image, budget));
    }
    const size_t last = parts.size() > 1 ? parts.size() - 1 : parts.size();
    for (size_t i = 1; i < last && i - 1 < suppliers.size(); ++i)
        folder.Write(suppliers[i - 1], parts[i]);

    CModuleGraphBuilder graphBuilder(CSearchPath{});
    const CModuleGraph graph = graphBuilder.Build(main, true);
    CGraphReport report(graph);
    report.SetDemangle(true);
    std::ostringstream text;
    report.WriteTree(text);
    report.WriteMissing(text);
    for (const bool missingOnly : {false, true}) {
        std::ostringstream json;
        report.WriteJson(json, main, missingOnly);
        MustParse(json.str());
    }

    CShipList ship(graph, true, nullptr);
    ship.SetDemangle(true);
    std::ostringstream shipText, shipJson;
    ship.WriteText(shipText);
    const std::string out = folder.Path() + "out";
    const std::vector<CShipList::Copy> copies = ship.CopyTo(out, false);
    ship.WriteJson(shipJson, main, out, &copies);
    MustParse(shipJson.str());
    const std::filesystem::path inside = std::filesystem::canonical(out);
    for (const CShipList::Copy& c : copies) {
        if (c.m_eAction != CShipList::Action::Copied && c.m_eAction != CShipList::Action::Unchanged)
            continue;
        const std::filesystem::path to = std::filesystem::weakly_canonical(c.m_strTo);
        if (to.parent_path() != inside) __builtin_trap();  // a copy outside the folder
        if (Bytes(c.m_strTo) != Bytes(c.m_strFrom)) __builtin_trap();
    }

    // A compiler driver's output: its first line the library file, the rest
    // the search folders.
    if (parts.size() > 1) {
        const std::string said(parts.back().begin(), parts.back().end());
        const size_t line = said.find('\n');
        const CSearchFolders::DriverFolders found = CSearchFolders::ParseDriverOutput(
            said.substr(0, line), line == std::string::npos ? std::string() : said.substr(line + 1),
            "x86_64-w64-mingw32");
        // Two folders for each folder listed, and GCC's own: never more.
        if (found.m_vecDirs.size() > 1 + 2 * (said.size() / 2 + 1)) __builtin_trap();
        for (const std::string& dir : found.m_vecDirs)
            if (dir.empty() || dir.front() != '/') __builtin_trap();
    }
    return 0;
}
