#pragma once

#include <string>

/// The DLLs that a Wine system carries but a Windows system does not: the
/// run-times and libraries that Microsoft hands out as redistributables, and
/// DLLs that are not Microsoft's at all. A program that needs one must ship
/// it or have it installed; a Wine system providing it proves nothing about
/// Windows.
///
/// The table (patterns in any letter case), and what installs each on Windows:
/// - the Microsoft Visual C++ Redistributable: vcruntime140*.dll,
///   msvcp70-msvcp140*.dll, msvcr70-msvcr120*.dll, msvcm*.dll, concrt140.dll,
///   vcomp*.dll, mfc*.dll, atl80-atl110.dll;
/// - the DirectX End-User Runtime: d3dx9_*.dll, d3dx10_*.dll, d3dx11_*.dll,
///   d3dcompiler_33-43.dll, xinput1_1-1_3.dll, xaudio2_0-2_7.dll,
///   x3daudio1_*.dll, xapofx1_*.dll;
/// - MSXML 4.0: msxml4.dll;
/// - nothing: zlib1.dll is no Windows DLL (Debian's Wine has one of its own).
///
/// msvcrt.dll, msvcp60.dll, msvcp_win.dll, ucrtbase.dll, atl.dll,
/// xinput1_4.dll, xinput9_1_0.dll, xaudio2_8.dll, xaudio2_9.dll and
/// d3dcompiler_47.dll are part of Windows (8.1 and later) and not listed.
class CRedistributables {
public:
    /// What installs the DLL called name on Windows ("the Microsoft Visual C++
    /// Redistributable"), or null when Windows provides it or it is unknown.
    static const char* InstalledBy(const std::string& name);
};
