#pragma once
// Deliberately broken module files, each with the result it must give. Used by
// the corpus test (the results) and the benchmark (the time of the slowest).

#include <functional>
#include <string>
#include <vector>

namespace testpe {

/// Export rows of a broken module opened itself: "no image" (empty path), or
/// "some" when only a bound is certain.
inline constexpr int kNoImage = -1;
inline constexpr int kSomeRows = -2;

struct MalformedCase {
    const char* m_szName;
    /// Writes the broken thing as dir + "bad.dll" (dir ends with '/').
    std::function<void(const std::string& dir)> m_fnMake;
    /// Its status as the supplier of a program importing F and G from it.
    int m_nSupplierStatus;
    /// Its export rows when opened itself, kNoImage or kSomeRows.
    int m_nExportRows;
};

/// The corpus.
std::vector<MalformedCase> MalformedCorpus();
/// Writes dir + "app.exe", which imports F and G from bad.dll.
void WriteImporter(const std::string& dir);

}  // namespace testpe
