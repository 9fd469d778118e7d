/*
 * Answers two questions about a DLL's file name: what installs it on Windows, and which winetricks
 * verb brings it into a Wine prefix. Both go through one lookup that walks a constant table from
 * the top and stops at the first pattern that fits, so the order of the rows is part of the
 * result. The answers point to string literals: callers do not free them, and they stay valid for
 * the whole run.
 */
#include "report/ship/Redistributables.h"

#include <fnmatch.h>

namespace {

struct Redistributable {
    const char* m_szPattern;
    // Set in each row, because a null from InstalledBy has to mean that no row fits.
    const char* m_szInstall;
    const char* m_szWinetricks;  // the verb that installs it into a Wine prefix, or null
};

// CShipList prints these texts right after the word "install", so they must read on from it.
constexpr const char* kVcRedist = "the Microsoft Visual C++ Redistributable";
constexpr const char* kDirectX = "the DirectX End-User Runtime";
constexpr const char* kNotWindows =
    "nothing on Windows: it is no Windows DLL; ship the program's own build of it";

// The table documented in the header; patterns are fnmatch(3) patterns, the
// first that matches counts.
constexpr Redistributable kTable[] = {
    {"vcruntime140*.dll", kVcRedist, "vcrun2022"},
    {"msvcp140*.dll", kVcRedist, "vcrun2022"},
    {"concrt140.dll", kVcRedist, "vcrun2022"},
    {"vcomp140.dll", kVcRedist, "vcrun2022"},
    {"mfc140*.dll", kVcRedist, "vcrun2022"},
    {"msvc[pr]120*.dll", kVcRedist, "vcrun2013"},
    {"vcomp120.dll", kVcRedist, "vcrun2013"},
    {"mfc120*.dll", kVcRedist, "vcrun2013"},
    {"msvc[pr]110*.dll", kVcRedist, "vcrun2012"},
    {"vcomp110.dll", kVcRedist, "vcrun2012"},
    {"mfc110*.dll", kVcRedist, "vcrun2012"},
    {"atl110.dll", kVcRedist, "vcrun2012"},
    {"msvc[pr]100*.dll", kVcRedist, "vcrun2010"},
    {"vcomp100.dll", kVcRedist, "vcrun2010"},
    {"mfc100*.dll", kVcRedist, "vcrun2010"},
    {"atl100.dll", kVcRedist, "vcrun2010"},
    {"msvc[pr]90.dll", kVcRedist, "vcrun2008"},
    {"msvcm90.dll", kVcRedist, "vcrun2008"},
    {"vcomp90.dll", kVcRedist, "vcrun2008"},
    {"mfc90*.dll", kVcRedist, "vcrun2008"},
    {"atl90.dll", kVcRedist, "vcrun2008"},
    {"msvc[pr]80.dll", kVcRedist, "vcrun2005"},
    {"msvcm80.dll", kVcRedist, "vcrun2005"},
    {"vcomp.dll", kVcRedist, "vcrun2005"},
    {"mfc80*.dll", kVcRedist, "vcrun2005"},
    {"atl80.dll", kVcRedist, "vcrun2005"},
    {"msvc[pr]71.dll", kVcRedist, "vcrun2003"},
    {"mfc71*.dll", kVcRedist, "mfc71"},
    {"msvc[pr]70.dll", kVcRedist, "vcrun2003"},
    {"mfc70*.dll", kVcRedist, "mfc70"},
    {"mfc42*.dll", kVcRedist, "mfc42"},
    {"msvcm*.dll", kVcRedist, nullptr},
    {"vcomp*.dll", kVcRedist, nullptr},
    {"mfc*.dll", kVcRedist, nullptr},
    {"d3dx9_*.dll", kDirectX, "d3dx9"},
    {"d3dx10_*.dll", kDirectX, "d3dx10"},
    {"d3dx11_*.dll", kDirectX, "d3dx11_43"},
    {"d3dcompiler_3[0-9].dll", kDirectX, "d3dcompiler_43"},
    {"d3dcompiler_4[0-3].dll", kDirectX, "d3dcompiler_43"},
    {"xinput1_[123].dll", kDirectX, "xinput"},
    {"xaudio2_[0-7].dll", kDirectX, "xact"},
    {"x3daudio1_*.dll", kDirectX, "xact"},
    {"xapofx1_*.dll", kDirectX, "xact"},
    {"msxml4.dll", "MSXML 4.0", "msxml4"},
    {"zlib1.dll", kNotWindows, nullptr},
};

// Takes a bare file name: a path fits no pattern. Narrow patterns must stay above the wide ones:
// mfc140u.dll stops at "mfc140*.dll" with its verb, while mfc30.dll falls through to "mfc*.dll",
// which has none. With the wide row first, both would lose the verb.
const Redistributable* Lookup(const std::string& name) {
    for (const Redistributable& r : kTable)
        if (::fnmatch(r.m_szPattern, name.c_str(), FNM_CASEFOLD) == 0) return &r;
    return nullptr;
}

}  // namespace

const char* CRedistributables::InstalledBy(const std::string& name) {
    const Redistributable* r = Lookup(name);
    return r ? r->m_szInstall : nullptr;
}

// Null has two causes, a name that no row fits and a row without a verb, such as zlib1.dll;
// InstalledBy tells them apart.
const char* CRedistributables::WinetricksVerb(const std::string& name) {
    const Redistributable* r = Lookup(name);
    return r ? r->m_szWinetricks : nullptr;
}
