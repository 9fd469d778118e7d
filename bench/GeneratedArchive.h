#pragma once

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

/// A generated software archive for the benchmarks: files/100 package
/// folders of 100 files each (10 DLLs exporting 20 functions, 90 programs
/// importing two functions each from 3 of them and ExitProcess from
/// KERNEL32.dll, which no package holds), in a temporary folder.
class CGeneratedArchive {
public:
    /// flat: every file in one folder (the names made unique), as an
    /// archive unpacked into one place.
    explicit CGeneratedArchive(int files, bool flat = false);
    const std::string& Root() const { return m_dir.Path(); }
    /// Every file, package by package.
    const std::vector<std::string>& Paths() const { return m_vecPaths; }

private:
    testpe::CTempDir m_dir;
    std::vector<std::string> m_vecPaths;
};
