// The JSON report of an opened module with N suppliers of two import rows
// each, written to a stream that keeps nothing: N = 10,000 and 40,000 (the
// size of the largest modules users have reported). Prints the time per
// module for each N; writing must be linear, so the two are about equal.
// Then a module's function rows (100,000 imports and exports as Wine's DLLs
// have them) as the JSON and the text report write them, laid out in one
// piece a row and cell by cell, beside their floor: the same bytes handed to
// the stream in one write, each copied as it is written. Prints nanoseconds
// per row of each and the ratio of the one-piece layout to its floor and to
// the cell-by-cell one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "bench/RunBenchmarks.h"
#include "report/AnalysisReport.h"
#include "report/JsonOut.h"
#include "report/JsonRows.h"
#include "report/TextRows.h"

namespace {

// A stream buffer that counts what it is given and keeps nothing.
class CountingBuf : public std::streambuf {
public:
    size_t m_nBytes = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        m_nBytes += static_cast<size_t>(n);
        return n;
    }
    int overflow(int c) override {
        ++m_nBytes;
        return c;
    }
};

// A stream buffer that copies what it is given into a scratch block (as a
// write into a pipe's buffer would) and keeps nothing past it: the rows'
// floor is this copy of their bytes.
class CopyingBuf : public std::streambuf {
public:
    size_t m_nBytes = 0;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (auto left = static_cast<size_t>(n); left > 0;) {
            const size_t piece = std::min(left, sizeof m_scratch);
            std::memcpy(m_scratch, s, piece);
            benchmark::DoNotOptimize(m_scratch);
            s += piece;
            left -= piece;
        }
        m_nBytes += static_cast<size_t>(n);
        return n;
    }
    int overflow(int c) override {
        ++m_nBytes;
        return c;
    }

private:
    char m_scratch[1 << 16];
};

struct Results {
    DependencyTree m_tree;
    ModuleInfoMap m_modules;
};

Results MakeResults(int suppliers) {
    Results r;
    r.m_tree.InsertParts({"", "APP.EXE"});
    r.m_modules["APP.EXE"].m_strPath = "/w/app.exe";
    for (int i = 0; i < suppliers; ++i) {
        const std::string name = "SUPPLIER" + std::to_string(i) + ".DLL";
        r.m_tree.InsertParts({"", "APP.EXE", name});
        ModuleInfo& info = r.m_modules[name];
        for (int k = 1; k <= 2; ++k) {
            FunctionInfo row;
            row.m_strCount = std::to_string(k);
            row.m_strOrdinal = "N/A";
            row.m_strHint = "0(0x0)";
            row.m_strFunctionName = "Function" + std::to_string(k);
            row.m_strEntryPoint = "NB";
            row.m_bMissing = true;
            info.m_arrImports.push_back(row);
        }
    }
    return r;
}

std::map<int, double> g_usPerModule;

void BM_Json(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Results results = MakeResults(n);
    const CAnalysisReport report("/w/app.exe", results.m_tree, results.m_modules);
    CountingBuf buf;
    std::ostream out(&buf);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        report.WriteJson(out);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double us = seconds * 1e6 / static_cast<double>(state.iterations()) / n;
    g_usPerModule[n] = us;
    state.counters["us_per_module"] = us;
    state.counters["bytes"] = static_cast<double>(buf.m_nBytes / state.iterations());
}

BENCHMARK(BM_Json)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

constexpr size_t kRows = 100000;

// Rows as a Wine DLL's tables have them: imports by name, a few by ordinal,
// exports named (some forwarded) and a few without names.
FunctionInfoArray MakeRows() {
    FunctionInfoArray rows;
    for (uint32_t i = 1; i <= kRows; ++i) {
        const std::string name =
            (i % 3 ? "RtlGetVersionEx" : "GetModuleHandleW") + std::to_string(i);
        switch (i % 8) {
            case 0:
                rows.AppendImportByOrdinal(i, static_cast<uint16_t>(i), false);
                break;
            case 1:
            case 2:
            case 3:
                rows.AppendImportByName(i, static_cast<uint16_t>(i % 2000), name, i % 50 == 0);
                break;
            case 4:
                rows.AppendExport(i, i, true, static_cast<int32_t>(i), name, 0, "ntdll." + name);
                break;
            case 5:
                rows.AppendExport(i, i, true, -1, "", 0x1000 + i, "");
                break;
            default:
                rows.AppendExport(i, i, true, static_cast<int32_t>(i), name, 0x1000 + 16 * i, "");
        }
    }
    return rows;
}

enum Form { kJson, kText };
enum Way { kOnePiece, kCellByCell, kFloor };
std::map<std::pair<int, int>, double> g_nsPerRow;

void WriteRows(std::ostream& out, const FunctionInfoArray& rows, Form form, Way way) {
    if (form == kJson) {
        CJsonOut json(out);
        json.StartObject();
        if (way == kOnePiece) {
            CJsonRows::Write(json, "exports", rows, false);
        } else {
            // The general writer, member by member.
            json.Key("exports");
            json.StartArray();
            for (const FunctionInfo& r : rows) {
                json.StartObject();
                json.Text("count", r.m_strCount);
                json.Text("ordinal", r.m_strOrdinal);
                json.Text("hint", r.m_strHint);
                json.Text("name", r.m_strFunctionName);
                json.Text("entry_point", r.m_strEntryPoint);
                if (!r.m_strResolvedName.empty()) json.Text("resolved_name", r.m_strResolvedName);
                json.Bool("missing", r.m_bMissing);
                json.EndObject();
            }
            json.EndArray();
        }
        json.EndObject();
        return;
    }
    std::string buffer;
    CTextRows::Write(out, buffer, {"Imports", "Import-Ordinal", "Imported-Function Names", true},
                     rows, way == kOnePiece ? CTextRows::Layout::Fast : CTextRows::Layout::General);
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

void BM_Rows(benchmark::State& state) {
    const auto form = static_cast<Form>(state.range(0));
    const auto way = static_cast<Way>(state.range(1));
    const FunctionInfoArray rows = MakeRows();
    std::ostringstream captured;
    WriteRows(captured, rows, form, kOnePiece);
    const std::string bytes = captured.str();
    CopyingBuf buf;
    std::ostream out(&buf);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (way == kFloor)
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        else
            WriteRows(out, rows, form, way);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double ns = seconds * 1e9 / static_cast<double>(state.iterations()) / kRows;
    g_nsPerRow[{form, way}] = ns;
    state.SetLabel(std::string(form == kJson ? "JSON" : "text") +
                   (way == kOnePiece     ? ", one piece a row"
                    : way == kCellByCell ? ", cell by cell"
                                         : ", floor: the bytes in one write"));
    state.counters["ns_per_row"] = ns;
    state.counters["bytes_per_row"] = static_cast<double>(bytes.size()) / kRows;
}

BENCHMARK(BM_Rows)
    ->ArgsProduct({{kJson, kText}, {kOnePiece, kCellByCell, kFloor}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!RunBenchmarks(argc, argv)) return 1;
    std::printf("\n   modules  JSON us per module\n");
    for (const auto& [n, us] : g_usPerModule) std::printf("%10d  %18.3f\n", n, us);
    if (g_usPerModule.count(10000) && g_usPerModule.count(40000))
        std::printf("per-module time at 40,000 / at 10,000: %.2fx (linear: about 1x)\n",
                    g_usPerModule[40000] / g_usPerModule[10000]);
    for (const Form form : {kJson, kText}) {
        const auto at = [&](Way way) {
            const auto it = g_nsPerRow.find({form, way});
            return it == g_nsPerRow.end() ? 0.0 : it->second;
        };
        if (at(kOnePiece) == 0 || at(kFloor) == 0 || at(kCellByCell) == 0) continue;
        std::printf(
            "%s rows: one piece %.1f ns a row, cell by cell %.1f, floor %.1f; "
            "one piece / floor %.2fx, / cell by cell %.2fx\n",
            form == kJson ? "JSON" : "text", at(kOnePiece), at(kCellByCell), at(kFloor),
            at(kOnePiece) / at(kFloor), at(kOnePiece) / at(kCellByCell));
    }
    return 0;
}
