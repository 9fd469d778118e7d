// The DOT writer on the graph of a fuzzed module and its fuzzed siblings (as
// fuzz_analyze lays them out): whole and reduced, the DOT is valid UTF-8 with
// no control character, and each string is one that dot takes: no quoted
// piece longer than 16384 bytes, no label longer than its bound.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"
#include "analysis/search/ModuleLocator.h"
#include "analysis/text/NameText.h"
#include "report/DotReport.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

void CheckDot(const std::string& dot) {
    if (!CNameText::IsValidUtf8(dot)) __builtin_trap();
    bool inString = false, label = false;
    size_t bytes = 0, chars = 0;
    for (size_t i = 0; i < dot.size(); ++i) {
        const auto c = static_cast<unsigned char>(dot[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) __builtin_trap();
        if (!inString) {
            if (c == '"') {
                inString = true;
                bytes = chars = 0;
                label = i >= 6 && dot.compare(i - 6, 6, "label=") == 0;
            }
            continue;
        }
        if (c == '\n') __builtin_trap();  // no line breaks inside a string
        if (c == '"') {
            inString = false;
            if (bytes > 16384) __builtin_trap();
            // A name and its host, each cut to the bound, and the line between.
            if (label && chars > 2 * CDotReport::kMaxLabelChars + 3) __builtin_trap();
            continue;
        }
        ++bytes;
        if ((c & 0xC0) != 0x80) ++chars;
        if (c == '\\') {
            if (i + 1 == dot.size()) __builtin_trap();
            ++i;
            ++bytes;
        }
    }
    if (inString) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    fuzz::WriteProgram(folder, data, size);

    CModuleGraphBuilder graphBuilder(CSearchPath{});
    const CModuleGraph graph = graphBuilder.Build(folder.Path() + "main.exe");
    for (const bool reduce : {false, true}) {
        std::ostringstream dot;
        CDotReport(graph).Write(dot, reduce);
        CheckDot(dot.str());
    }
    // Label texts of any bytes, however long: cut exactly when longer than the bound.
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool cut = false;
    const std::string label = CDotReport::LabelText(text, &cut);
    CheckDot("label=\"" + label + "\"");
    size_t chars = 0;
    for (const char c : CNameText::Escaped(text))
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (cut != (chars > CDotReport::kMaxLabelChars)) __builtin_trap();
    return 0;
}
