// ornavue: the desktop viewer of Windows module dependencies.

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/search/SearchFolders.h"
#include "app/TarvexorApp.h"
#include "host/ProcessEnvironment.h"
#include "res/IconFactory.h"

int main(int argc, char** argv) {
    // --search DIR, --wine[=PREFIX] and --mingw[=TRIPLET|SYSROOT] are taken
    // out before Qt sees the arguments: the last two have values only when
    // joined with '='.
    std::vector<std::string> args(argv + 1, argv + argc);
    CSearchFolders::Options folders;
    std::string error;
    if (!CProcessEnvironment::TakeSearchArguments(args, folders, error)) {
        std::fprintf(stderr, "ornavue: %s\n", error.c_str());
        return 2;
    }
    std::vector<char*> rest{argv[0]};
    for (std::string& arg : args) rest.push_back(arg.data());
    rest.push_back(nullptr);
    int restCount = static_cast<int>(rest.size()) - 1;
    QApplication application(restCount, rest.data());
    QApplication::setApplicationName(CTarvexorApp::kApplicationName);
    QApplication::setOrganizationName(CTarvexorApp::kOrganization);
    QApplication::setApplicationVersion(ORNAVUE_VERSION);
    QApplication::setWindowIcon(CIconFactory::ApplicationIcon());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Shows which DLLs a Windows module imports, whether each one is found, and whether every "
        "function it imports is exported there. Nothing is run.\n\n"
        "  --search DIR                 also search DIR after \"Path\" (may be repeated)\n"
        "  --wine[=PREFIX]              also search the Wine prefix and the installed Wine\n"
        "  --wine-modules               also search the installed Wine's own modules, no prefix\n"
        "  --mingw[=TRIPLET|SYSROOT]    also search the MinGW toolchain's runtime DLLs\n"
        "  --reveal-missing             select the first module not found or lacking a function");
    parser.addHelpOption();
    parser.addVersionOption();
    // Listed with the search options above, not again in Qt's own list.
    QCommandLineOption revealMissing("reveal-missing");
    revealMissing.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(revealMissing);
    parser.addPositionalArgument("file", "a module to open (.exe, .dll, .ocx)", "[file]");
    parser.process(application);

    CTarvexorApp app;
    app.SetSearchFolders(folders);
    app.SetRevealMissing(parser.isSet(revealMissing));
    const QStringList files = parser.positionalArguments();
    if (!app.InitInstance(files.value(0))) return 1;
    return application.exec();
}
