// ornavue-cli: the module analysis for scripts and terminals.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "AnalysisReport.h"
#include "DependencyAnalyzer.h"
#include "ImageView.h"

namespace {

constexpr int kExitAllFound = 0;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Lists the DLLs a 32-bit Windows module (.exe, .dll, .ocx) imports, where each one is found, "
        "and whether every function imported by name is exported there. Nothing is run.\n\n"
        "Suppliers are searched in the module's own folder, the current directory, then the "
        "directories of the \"Path\" environment variable (separated by ';').\n\n"
        "Exit status: 0 when every supplier was found and exports every name imported by name, "
        "1 when a supplier or a function is missing, 2 on a usage error or a file that cannot be "
        "read as a 32-bit PE image.",
        "ornavue-cli"};
    std::string file;
    bool json = false;
    std::string color = "auto";
    app.add_option("FILE", file, "the module to analyse")->required();
    app.add_flag("--json", json,
                 "print JSON: {\"file\", \"tree\": {\"name\", \"children\": [{\"name\", \"status\", "
                 "\"children\"}]}, \"modules\": {NAME: {\"path\", \"status\", \"exports\", \"imports\"}}}; "
                 "a row is {\"count\", \"ordinal\", \"hint\", \"name\", \"entry_point\", \"missing\"}; "
                 "status 1 found, 2 function missing, 3 file not found");
    app.add_option("--color", color, "draw missing imports in red: auto (on a terminal), always, never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    app.footer("Example: ornavue-cli --json build/fixtures/app.exe");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : kExitUsage;
    }

    // The analysis itself reports nothing; say here why a file gives no image.
    CImageView::OpenResult why;
    if (!CImageView::Open(file, &why)) {
        std::cerr << "ornavue-cli: " << file << ": " << why.Describe() << "\n";
        return kExitUsage;
    }

    CDependencyAnalyzer analyzer;
    DependencyTree tree = analyzer.Analyze(file);
    CAnalysisReport report(file, tree, analyzer.GetModules());
    if (json)
        std::cout << report.ToJson().dump(2) << "\n";
    else
        report.WriteText(std::cout, color == "always" || (color == "auto" && ::isatty(STDOUT_FILENO)));
    const int rc = report.ExitCode();
    return rc == 0 ? kExitAllFound : rc;
}
