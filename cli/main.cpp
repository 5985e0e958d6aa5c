#include "app/AppCore.h"
#include "cli/Cli.h"
#include "cli/CliSession.h"
#include "core/ProgramFolders.h"
#include "platform/HidapiBackend.h"
#include "platform/VirtualBoards.h"
#include "platform/VirtualHidBackend.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

QtMessageHandler s_qtHandler = nullptr;

// Qt's own warnings (a missing XDG_RUNTIME_DIR when run as root, notes of the offscreen
// platform) are not the command's to report: its errors are its own one-line messages. The
// program's logging categories, quiet unless enabled, still come through.
void onlyOwnMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (s_qtHandler && context.category && qstrncmp(context.category, "voreldesk.", 10) == 0)
        s_qtHandler(type, context, text);
}

} // namespace

int main(int argc, char** argv) {
    s_qtHandler = qInstallMessageHandler(onlyOwnMessages);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A picture is drawn without a window, on the offscreen platform; every other command runs
    // without Qt GUI at all.
    std::unique_ptr<QCoreApplication> app;
    if (cliDrawsPictures(arguments)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationVersion(programVersionText());
    QTextStream out(stdout);
    QTextStream err(stderr);

    // The same name as the windows' program: they share the user's configuration folder.
    const QString programDir = QCoreApplication::applicationDirPath();
    QCoreApplication::setApplicationName("VorelDesk");

    CliEnvironment env{
        [](int simulatedBoards) -> std::unique_ptr<platform::HidBackend> {
            if (simulatedBoards == 0) return std::make_unique<platform::HidapiBackend>();
            auto backend = std::make_unique<platform::VirtualHidBackend>();
            // Each restarts into its bootloader on request, so flash can be tried.
            platform::virtual_boards::attach(*backend, simulatedBoards);
            return backend;
        },
        Timing{},
        program_folders::settingsFolder(programDir),
        out,
        err,
        isatty(fileno(stderr)) != 0,
    };
    return runCli(QCoreApplication::arguments(), env);
}
