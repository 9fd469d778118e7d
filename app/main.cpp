// ornavue: the desktop viewer of Windows module dependencies.

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "analysis/search/SearchFolders.h"
#include "app/StartOptions.h"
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
    if (const std::optional<int> rc =
            CStartOptions::AnswerWithoutDisplay(restCount, rest.data(), args))
        return *rc;
    QApplication application(restCount, rest.data());
    QApplication::setApplicationName(CTarvexorApp::kApplicationName);
    QApplication::setOrganizationName(CTarvexorApp::kOrganization);
    QApplication::setApplicationVersion(ORNAVUE_VERSION);
    QApplication::setWindowIcon(CIconFactory::ApplicationIcon());

    QCommandLineParser parser;
    CStartOptions::Describe(parser);
    parser.process(application);

    CTarvexorApp app;
    app.SetSearchFolders(folders);
    app.SetRevealMissing(parser.isSet(CStartOptions::kRevealMissing));
    const QStringList files = parser.positionalArguments();
    if (!app.InitInstance(files.value(0))) return 1;
    return application.exec();
}
