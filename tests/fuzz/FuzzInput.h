#pragma once
// Helpers of the fuzz targets: an input split into several files, and a
// scratch folder to write them into.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

/// Separates the files of one input.
inline constexpr char kSeparator[] = "<ORNAVUE-FILE>";

/// The parts of data between separators (at most maxParts; the last takes the rest).
std::vector<std::span<const uint8_t>> Split(const uint8_t* data, size_t size, size_t maxParts);
/// Joins files into one input, for the seed corpora.
std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& files);

/// A folder of this process, emptied by Clear and removed at exit.
class CScratchFolder {
public:
    static CScratchFolder& Get();
    /// The folder, with a trailing '/'.
    const std::string& Path() const { return m_strPath; }
    void Clear();
    void Write(const std::string& name, std::span<const uint8_t> bytes) const;

private:
    CScratchFolder();
    std::string m_strPath;
};

/// Empties folder and lays one input out in it as a program and its
/// suppliers: the input's first part is main.exe, each further part (at most
/// five) the file of the module its import directory names next.
void WriteProgram(CScratchFolder& folder, const uint8_t* data, size_t size);

}  // namespace fuzz
