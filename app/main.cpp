#include "app/Main.h"
#include "app/ProgramOptions.h"
#include "core/LogFolder.h"
#include "core/ProgramFolders.h"
#include "firmware/PICUpgrade.h"
#include "help/HelpScreen.h"
#include "platform/ConfigFolders.h"
#include "platform/DesktopSession.h"
#include "platform/HidController.h"
#include "platform/HidTrace.h"
#include "platform/HidapiBackend.h"
#include "platform/VirtualBoards.h"
#include "platform/VirtualHidBackend.h"
#include "script/ScriptForm.h"
#include "service/DebugWindow.h"
#include "sim/VirtualController.h"
#include "ui/QtPrompts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr const char* ProgramName = "VorelDesk";
constexpr const char* DesktopFileName = "voreldesk";
constexpr const char* ProgramIcon = ":/voreldesk.png"; // the desktop entry's icon, built in
constexpr const char* StyleSheetFile = "SapphireKamri.qss";
constexpr const char* StyleError = "Unable to apply the window style Sapphire Kamri: %1";
constexpr const char* TraceError = "Unable to open the trace file %1: %2";
constexpr const char* NoDisplayMessage =
    "voreldesk: the windows need a display, and neither DISPLAY nor WAYLAND_DISPLAY is set; use "
    "voreldesk-cli without windows, or set QT_QPA_PLATFORM=offscreen to run them off screen\n";
constexpr int NoDisplayExitCode = 1;
constexpr int CommandLineExitCode = 1; // an option the program refuses
constexpr int VirtualEraseBusyMs = 2000;

// Says what the command line asked for (help, version) or what is wrong with it where the user
// sees it: on the standard output or error, or, where that reaches no one (voreldesk.exe on
// Windows has no console), in a message box.
void answer(const QString& text, platform::StandardStream stream) {
    const bool error = stream == platform::StandardStream::Error;
    if (platform::standardStreamConnected(stream) ||
        qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fputs(qPrintable(text), error ? stderr : stdout);
        return;
    }
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                    QString::fromLatin1(ProgramName), QString());
    // The help's columns line up in a fixed-pitch font.
    box.setText(QStringLiteral("<pre>%1</pre>").arg(text.trimmed().toHtmlEscaped()));
    box.exec();
}

// Reads the command line: nullopt when the program is to go on, otherwise the code it ends with
// at once, having answered --help or --version or said what is wrong.
std::optional<int> answerCommandLine(QCommandLineParser& parser, const QStringList& arguments) {
    const ProgramDescription& program = program_options::description();
    parser.addOptions(program.options);
    if (!parser.parse(command_line::withOptionalValues(arguments, program.optionalValues))) {
        answer(QStringLiteral("voreldesk: %1\n").arg(parser.errorText()),
               platform::StandardStream::Error);
        return CommandLineExitCode;
    }
    if (parser.isSet(program_options::help())) {
        answer(command_line::programHelp(program), platform::StandardStream::Output);
        return 0;
    }
    if (parser.isSet(program_options::version())) {
        answer(QStringLiteral("voreldesk %1\n").arg(programVersionText()),
               platform::StandardStream::Output);
        return 0;
    }
    return std::nullopt;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt ends the program with an abort when it finds no display. Without one it can still answer
// --help and --version; anything else is told where to go instead. A platform or display named
// on the command line (-platform, -display) or in QT_QPA_PLATFORM counts as one.
bool displayExpected(int argc, char** argv) {
    if (platform::desktopSessionPresent() || isSet("QT_QPA_PLATFORM")) return true;
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"-platform", "--platform", "-display", "--display"})
            if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

int runWithoutDisplay(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    if (const std::optional<int> code = answerCommandLine(parser, app.arguments())) return *code;
    std::fputs(NoDisplayMessage, stderr);
    return NoDisplayExitCode;
}

// The window style "Sapphire Kamri" is a style sheet beside the program. Without it the program
// runs on with the default look.
void applyWindowStyle(QApplication& app, const QString& dataDir, platform::Prompts& prompts) {
    QFile sheet(QDir(dataDir).filePath(StyleSheetFile));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        prompts.showMessage(platform::Prompts::Kind::Error,
                            QString(StyleError).arg(sheet.errorString()));
        return;
    }
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

} // namespace

int main(int argc, char** argv) {
    if (!displayExpected(argc, argv)) return runWithoutDisplay(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(programVersionText());
    QGuiApplication::setDesktopFileName(DesktopFileName);
    QApplication::setWindowIcon(QIcon(ProgramIcon));

    QCommandLineParser parser;
    if (const std::optional<int> code = answerCommandLine(parser, app.arguments())) return *code;

    platform::QtPrompts prompts;
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString dataDir = program_folders::dataFolder(programDir);
    applyWindowStyle(app, dataDir, prompts);
    // The program's title; window captions stay exactly as they are (a display name would be
    // appended to every caption on Linux). It also names the configuration folders.
    QCoreApplication::setApplicationName(ProgramName);

    AppCore::Options options;
    options.programDir = programDir;
    options.userConfigDir = platform::userConfigFolder();
    options.systemConfigDirs = platform::systemConfigFolders();
    options.dataDir = dataDir;
    options.logDir = log_folder::choose(log_folder::startedFromShell(), QDir::currentPath(),
                                        log_folder::userLogsFolder());

    std::unique_ptr<platform::HidBackend> backend;
    if (parser.isSet(program_options::simulate())) {
        const QString value = parser.value(program_options::simulate());
        const std::optional<int> boards = platform::virtual_boards::count(value);
        if (!boards) {
            answer(
                QStringLiteral("voreldesk: %1\n").arg(platform::virtual_boards::countError(value)),
                platform::StandardStream::Error);
            return CommandLineExitCode;
        }
        auto virtualBackend = std::make_unique<platform::VirtualHidBackend>();
        // Each restarts into its bootloader on request, so a whole firmware upgrade can be
        // tried; a real erase keeps the chip busy for seconds.
        platform::virtual_boards::attach(*virtualBackend, *boards, VirtualEraseBusyMs);
        backend = std::move(virtualBackend);
        options.fallbackControllerIds = std::pair{QString::number(sim::VirtualControllerVendorId),
                                                  QString::number(sim::VirtualControllerProductId)};
    } else {
        backend = std::make_unique<platform::HidapiBackend>();
    }

    // Declared before the controller, which records into it until it is destroyed.
    std::unique_ptr<platform::HidTrace> trace;
    platform::HidController controller(std::move(backend));
    if (parser.isSet(program_options::trace())) {
        const QString path = parser.value(program_options::trace());
        trace = std::make_unique<platform::HidTrace>(path);
        if (trace->isOpen()) {
            controller.setTrace(trace.get());
        } else {
            prompts.showMessage(platform::Prompts::Kind::Error,
                                QString(TraceError).arg(path, trace->errorString()));
            trace.reset();
        }
    }

    TformMain mainWindow(options, controller, prompts);
    AppCore& core = mainWindow.core();
    TformDebug debugWindow(core.service, core.console, core.prompts());
    TformScript scriptWindow(core.script, core.scriptTransfer, core.prompts(), core.settingsFiles);
    TformHelp helpWindow(nullptr, dataDir);
    TformPICUpgrade upgradeWindow(core.upgrade, core.HexFileDir);
    mainWindow.setWindows(&debugWindow, &scriptWindow, &helpWindow, &upgradeWindow);

    controller.start();
    mainWindow.show();
    return app.exec();
}
