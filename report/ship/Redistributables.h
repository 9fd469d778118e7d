#pragma once

#include <string>

/// The DLLs that a Wine system carries but a Windows system does not: the
/// run-times and libraries that Microsoft hands out as redistributables, and
/// DLLs that are not Microsoft's at all. A program that needs one must ship
/// it or have it installed; a Wine system providing it proves nothing about
/// Windows.
///
/// The table (patterns in any letter case), what installs each on Windows,
/// and the winetricks verb that installs it into a Wine prefix:
/// - the Microsoft Visual C++ Redistributable: vcruntime140*.dll,
///   msvcp140*.dll, concrt140.dll, vcomp140.dll, mfc140*.dll (vcrun2022,
///   which serves 2015 to 2022); msvcp120, msvcr120, vcomp120, mfc120*
///   (vcrun2013); msvcp110, msvcr110, vcomp110, mfc110*, atl110 (vcrun2012);
///   msvcp100, msvcr100, vcomp100, mfc100*, atl100 (vcrun2010); msvcp90,
///   msvcr90, msvcm90, vcomp90, mfc90*, atl90 (vcrun2008); msvcp80, msvcr80,
///   msvcm80, vcomp, mfc80*, atl80 (vcrun2005); msvcp71, msvcr71, msvcp70,
///   msvcr70 (vcrun2003); mfc71* (mfc71), mfc70* (mfc70), mfc42* (mfc42);
///   any other msvcm*, vcomp*, mfc* (no verb);
/// - the DirectX End-User Runtime: d3dx9_*.dll (d3dx9), d3dx10_*.dll
///   (d3dx10), d3dx11_*.dll (d3dx11_43), d3dcompiler_30-43.dll
///   (d3dcompiler_43), xinput1_1-1_3.dll (xinput), xaudio2_0-2_7.dll,
///   x3daudio1_*.dll and xapofx1_*.dll (xact);
/// - MSXML 4.0: msxml4.dll (msxml4);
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
    /// The winetricks verb that installs the DLL called name into a Wine
    /// prefix ("vcrun2022"), or null when the table names none.
    static const char* WinetricksVerb(const std::string& name);
};
