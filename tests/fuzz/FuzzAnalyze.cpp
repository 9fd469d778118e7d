// CDependencyAnalyzer::Analyze on a fuzzed module whose supplying modules are
// fuzzed siblings in a scratch folder: the input's first part is the module,
// each further part the file of the module its import directory names next.
// Both reports of ornavue-cli are written from the results: the JSON must be
// valid UTF-8 that parses, and the text must hold no control character.

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"
#include "analysis/text/NameText.h"
#include "report/AnalysisReport.h"
#include "report/GraphReport.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    fuzz::WriteProgram(folder, data, size);

    CDependencyAnalyzer analyzer{CSearchPath{}};  // its folder only: no process state
    DependencyTree tree = analyzer.Analyze(folder.Path() + "main.exe");
    const CAnalysisReport report(folder.Path() + "main.exe", tree, analyzer.GetModules());
    std::ostringstream json;
    report.WriteJson(json);
    const std::string jsonText = json.str();
    if (!CNameText::IsValidUtf8(jsonText)) __builtin_trap();
    rapidjson::Document doc;
    if (doc.Parse(jsonText.data(), jsonText.size()).HasParseError()) __builtin_trap();

    std::ostringstream text;
    report.WriteText(text, false);
    const std::string shown = text.str();
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto b = static_cast<unsigned char>(shown[i]);
        const bool c1 = b == 0xC2 && i + 1 < shown.size() &&
                        static_cast<unsigned char>(shown[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(shown[i + 1]) < 0xA0;
        if ((b < 0x20 && b != '\n') || b == 0x7F || c1) __builtin_trap();
    }
    if (!CNameText::IsValidUtf8(shown)) __builtin_trap();

    // The whole graph of the same files, with a .NET image's references and
    // P/Invoke DLLs, and its three reports.
    CModuleGraphBuilder graphBuilder(CSearchPath{});
    graphBuilder.SetManaged(true);
    const CModuleGraph graph = graphBuilder.Build(folder.Path() + "main.exe");
    const CGraphReport graphReport(graph);
    std::ostringstream graphText;
    graphReport.WriteTree(graphText);
    graphReport.WriteList(graphText);
    graphReport.WriteMissing(graphText);
    for (const bool missingOnly : {false, true}) {
        std::ostringstream graphJson;
        graphReport.WriteJson(graphJson, folder.Path() + "main.exe", missingOnly);
        const std::string g = graphJson.str();
        if (!CNameText::IsValidUtf8(g)) __builtin_trap();
        rapidjson::Document parsed;
        if (parsed.Parse(g.data(), g.size()).HasParseError()) __builtin_trap();
    }
    return 0;
}
