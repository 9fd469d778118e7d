#include "tests/support/SxsFixture.h"

#include <filesystem>
#include <fstream>

#include "tests/support/PeBuilder.h"

namespace testpe {

void WritePrivateAssemblyProgram(const std::string& folder,
                                 const std::vector<std::string>& besideExports,
                                 const std::vector<std::string>& assemblyExports) {
    WriteFile(folder + "orna.dll", CPeBuilder::SimpleDll("orna.dll", besideExports));
    std::filesystem::create_directories(folder + "Ornavue.Private");
    WriteFile(folder + "Ornavue.Private/orna.dll",
              CPeBuilder::SimpleDll("orna.dll", assemblyExports));
    std::ofstream(folder + "Ornavue.Private/Ornavue.Private.manifest")
        << "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
           "<assemblyIdentity type=\"win32\" name=\"Ornavue.Private\" version=\"1.0.0.0\" "
           "processorArchitecture=\"x86\"/><file name=\"orna.dll\"/></assembly>";
    WriteFile(folder + "app.exe",
              CPeBuilder().AddImport({"orna.dll", {{"OrnaValue", 0, 0}}, false}).Build());
    std::ofstream(folder + "app.exe.manifest")
        << "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
           "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
           "name=\"Ornavue.Private\" version=\"1.0.0.0\" processorArchitecture=\"*\"/>"
           "</dependentAssembly></dependency></assembly>";
}

}  // namespace testpe
