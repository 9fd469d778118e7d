#include "bench/GeneratedArchive.h"

#include <filesystem>

#include "tests/support/PeBuilder.h"

using namespace testpe;

namespace {

constexpr int kPerPackage = 100;
constexpr int kDllsPerPackage = 10;

}  // namespace

CGeneratedArchive::CGeneratedArchive(int files, bool flat) {
    std::vector<std::string> names;
    for (int f = 0; f < 20; ++f) names.push_back("Func" + std::to_string(f));
    for (int p = 0; p < files / kPerPackage; ++p) {
        // Flat: the package's name is a prefix of its files' names, and of
        // the DLL names its programs import.
        const std::string prefix = flat ? "p" + std::to_string(p) + "_" : "";
        const std::string folder = flat ? m_dir.Path() : m_dir / ("pkg" + std::to_string(p) + "/");
        if (!flat) std::filesystem::create_directories(folder);
        for (int d = 0; d < kDllsPerPackage; ++d) {
            const std::string name = prefix + "lib" + std::to_string(d) + ".dll";
            WriteFile(folder + name, CPeBuilder::SimpleDll(name, names));
            m_vecPaths.push_back(folder + name);
        }
        for (int e = kDllsPerPackage; e < kPerPackage; ++e) {
            CPeBuilder builder;
            builder.AddImport({"KERNEL32.dll", {{"ExitProcess", 0, 0}}, false});
            for (int k = 0; k < 3; ++k)
                builder.AddImport(
                    {prefix + "lib" + std::to_string((e + k * 3) % kDllsPerPackage) + ".dll",
                     {{names[(e + k) % 20], 0, 0}, {names[(e + 2 * k) % 20], 0, 0}},
                     false});
            const std::string path = folder + prefix + "app" + std::to_string(e) + ".exe";
            WriteFile(path, builder.Build());
            m_vecPaths.push_back(path);
        }
    }
}
