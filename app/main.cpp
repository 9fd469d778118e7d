// ornavue: the desktop viewer of Windows module dependencies.

#include <QApplication>
#include <QCommandLineParser>

#include "IconFactory.h"
#include "TarvexorApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(CTarvexorApp::kApplicationName);
    QApplication::setOrganizationName(CTarvexorApp::kOrganization);
    QApplication::setApplicationVersion(ORNAVUE_VERSION);
    QApplication::setWindowIcon(CIconFactory::ApplicationIcon());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Shows which DLLs a 32-bit Windows module imports, whether each one is found, and whether "
        "every "
        "function it imports by name is exported there. Nothing is run.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("file", "a module to open (.exe, .dll, .ocx)", "[file]");
    parser.process(application);

    CTarvexorApp app;
    const QStringList files = parser.positionalArguments();
    if (!app.InitInstance(files.value(0))) return 1;
    return application.exec();
}
