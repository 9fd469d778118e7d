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

/// The corpus, of PE32 images or (is64) of PE32+ images.
std::vector<MalformedCase> MalformedCorpus(bool is64 = false);
/// Writes dir + "app.exe", which imports F and G from bad.dll, of either width.
void WriteImporter(const std::string& dir, bool is64 = false);

}  // namespace testpe
