#include "app/AppCore.h"
#include "cli/Cli.h"
#include "cli/CliSession.h"
#include "platform/ConfigFolders.h"
#include "platform/HidapiBackend.h"
#include "platform/VirtualHidBackend.h"
#include "sim/VirtualBootloader.h"
#include "sim/VirtualController.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

#include <unistd.h>

int main(int argc, char** argv) {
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
    QCoreApplication::setApplicationVersion(buildVersionStr());
    QTextStream out(stdout);
    QTextStream err(stderr);

    // The same name as the windows' program: they share the configuration folders.
    const QString programDir = QCoreApplication::applicationDirPath();
    QCoreApplication::setApplicationName("VorelDesk");

    CliEnvironment env{
        [](bool simulate) -> std::unique_ptr<platform::HidBackend> {
            if (!simulate) return std::make_unique<platform::HidapiBackend>();
            auto backend = std::make_unique<platform::VirtualHidBackend>();
            auto board = std::make_shared<sim::VirtualController>();
            // It restarts into its bootloader on request, so flash can be tried.
            board->bootloader = std::make_shared<sim::VirtualBootloader>();
            backend->attach(board);
            return backend;
        },
        Timing{},
        programDir,
        out,
        err,
        isatty(fileno(stderr)) != 0,
        platform::userConfigFolder(),
        platform::systemConfigFolders(),
    };
    return runCli(QCoreApplication::arguments(), env);
}
