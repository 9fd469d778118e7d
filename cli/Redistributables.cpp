#include "Redistributables.h"

#include <fnmatch.h>

namespace {

struct Redistributable {
    const char* m_szPattern;
    const char* m_szInstall;
};

constexpr const char* kVcRedist = "the Microsoft Visual C++ Redistributable";
constexpr const char* kDirectX = "the DirectX End-User Runtime";
constexpr const char* kNotWindows =
    "nothing on Windows: it is no Windows DLL; ship the program's own build of it";

// The table documented in the header; patterns are fnmatch(3) patterns.
constexpr Redistributable kTable[] = {
    {"vcruntime140*.dll", kVcRedist},
    {"msvcp[789]0.dll", kVcRedist},
    {"msvcp71.dll", kVcRedist},
    {"msvcp1[0-4]0*.dll", kVcRedist},
    {"msvcr[789]0.dll", kVcRedist},
    {"msvcr71.dll", kVcRedist},
    {"msvcr1[0-2]0*.dll", kVcRedist},
    {"msvcm*.dll", kVcRedist},
    {"concrt140.dll", kVcRedist},
    {"vcomp*.dll", kVcRedist},
    {"mfc*.dll", kVcRedist},
    {"atl[89]0.dll", kVcRedist},
    {"atl1[01]0.dll", kVcRedist},
    {"d3dx9_*.dll", kDirectX},
    {"d3dx10_*.dll", kDirectX},
    {"d3dx11_*.dll", kDirectX},
    {"d3dcompiler_3[0-9].dll", kDirectX},
    {"d3dcompiler_4[0-3].dll", kDirectX},
    {"xinput1_[123].dll", kDirectX},
    {"xaudio2_[0-7].dll", kDirectX},
    {"x3daudio1_*.dll", kDirectX},
    {"xapofx1_*.dll", kDirectX},
    {"msxml4.dll", "MSXML 4.0"},
    {"zlib1.dll", kNotWindows},
};

}  // namespace

const char* CRedistributables::InstalledBy(const std::string& name) {
    for (const Redistributable& r : kTable)
        if (::fnmatch(r.m_szPattern, name.c_str(), FNM_CASEFOLD) == 0) return r.m_szInstall;
    return nullptr;
}
