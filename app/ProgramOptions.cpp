/*
 * Builds the window program's command-line options and its program description, each once on first
 * call, as function-local statics handed out by reference. The parser in main is given the options
 * from description(), and its isSet calls are passed the option objects returned by the accessors
 * below.
 */
#include "app/ProgramOptions.h"

namespace program_options {

const QCommandLineOption& simulate() {
    // Static, so every call returns the same object and the returned reference stays valid for the
    // whole run.
    static const QCommandLineOption option(
        "simulate", "Run against <n> virtual boards (1 to 8) instead of USB devices; alone: one.",
        "n");
    return option;
}
const QCommandLineOption& trace() {
    static const QCommandLineOption option(
        "trace", "Record every HID report written and received in <file>.", "file");
    return option;
}
const QCommandLineOption& help() {
    // Two names for one option: -h and --help.
    static const QCommandLineOption option({"h", "help"}, "Show this help.");
    return option;
}
const QCommandLineOption& version() {
    // No value name is given, so this option is a plain flag.
    static const QCommandLineOption option("version", "Show the version.");
    return option;
}

const ProgramDescription& description() {
    // An immediately invoked lambda fills the description once; C++ runs a local static's
    // initialiser a single time, even with calls from several threads.
    static const ProgramDescription description = [] {
        ProgramDescription program;
        program.name = QStringLiteral("voreldesk");
        program.summary = QStringLiteral("control program for the Vorel Controller ONE USB board");
        program.synopsis = QStringLiteral("[options]");
        program.description = {
            QStringLiteral("Control program for the Vorel Controller ONE USB board: motors and "
                           "LEDs by hand, timed scripts stored on the board, firmware upgrades "
                           "through its bootloader, and serial numbers on the service bench."),
            QStringLiteral("An option's value follows it as the next argument or after an equals "
                           "sign (--trace FILE or --trace=FILE). The value of --simulate may be "
                           "left out: a number right after it is its value (--simulate 2), "
                           "anything else leaves it out (one board). --help and --version need "
                           "no display; the windows do."),
        };
        program.options = {simulate(), trace(), help(), version()};
        program.optionalValues = {QStringLiteral("simulate")};
        program.files = {
            command_line::settingsFileEntry(),
            QStringLiteral("LogFile-<PID>.TXT and DataFile-<PID>.csv: the log and data files, in "
                           "the current folder when started from a shell, otherwise in "
                           "$XDG_DATA_HOME/VorelDesk/logs."),
        };
        program.seeAlso = {QStringLiteral("voreldesk-cli(1)")};
        return program;
    }();
    return description;
}

} // namespace program_options
