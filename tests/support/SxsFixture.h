#pragma once

#include <string>
#include <vector>

namespace testpe {

/// A program whose manifest (app.exe.manifest) depends on the private
/// assembly Ornavue.Private 1.0.0.0, which supplies orna.dll: in folder
/// (ending in '/'), app.exe imports OrnaValue from orna.dll; the orna.dll
/// beside it exports besideExports, the assembly's (in Ornavue.Private/)
/// exports assemblyExports.
void WritePrivateAssemblyProgram(const std::string& folder,
                                 const std::vector<std::string>& besideExports,
                                 const std::vector<std::string>& assemblyExports);

}  // namespace testpe
