/*
 * Turns the program's arguments into one action and runs it. readCliCommandLine parses the
 * arguments with a parser that holds every option of every command, then chooses between help,
 * version, a usage refusal and running a command. For a run, readOptions checks that each command
 * option given belongs to the chosen command and converts the global options into CliOptions.
 * runCli prints help or the version directly; otherwise it builds a CliSession, whose exec runs
 * the command and gives the exit code.
 */
#include "cli/Cli.h"

#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/ScriptShow.h"
#include "core/SystemConventions.h"
#include "platform/VirtualBoards.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// The options every command takes; all() fixes their order, and readOptions relies on them
// standing first in allOptions().
struct GlobalOptions {
    QCommandLineOption simulate{
        "simulate", "Use <n> virtual boards (1 to 8) instead of USB devices; alone: one.", "n"};
    QCommandLineOption device{
        "device",
        QStringLiteral("Use the board at <path> (%1).").arg(system_conventions::devicePathHint()),
        "path"};
    QCommandLineOption serial{"serial", "Use the board whose serial number is <sn>.", "sn"};
    QCommandLineOption wait{
        "wait", "Wait for a board to appear, up to <seconds> (alone: without limit).", "seconds"};
    QCommandLineOption trace{"trace", "Record every HID report written and received in <file>.",
                             "file"};
    QCommandLineOption json{"json", "Print every result as JSON: list, info, serial assign, flash "
                                    "and script show as one document, result lines as JSON Lines."};
    QCommandLineOption quiet{"quiet", "Print no progress, only results and errors."};
    QCommandLineOption help{{"h", "help"}, "Show this help, or with a command its own."};
    QCommandLineOption version{"version", "Show the version."};

    QList<QCommandLineOption> all() const {
        return {simulate, device, serial, wait, trace, json, quiet, help, version};
    }
};

const GlobalOptions& globalOptions() {
    // Built once on first use and shared by the parser, the description and readOptions.
    static const GlobalOptions options;
    return options;
}

// `help COMMAND`: runs no board command, so it stands outside the command table.
const CommandDescription& helpCommand() {
    // A static built once, like the other descriptions, so findCommand's table and the help stay
    // apart.
    static const CommandDescription help{
        "help",
        {{"help COMMAND",
          "Shows the forms, options and examples of COMMAND (with a second word, as in help "
          "script store, of that form alone); COMMAND --help does the same. Without COMMAND: "
          "the help of the whole program.",
          {},
          {"help flash", "script store --help"}}}};
    return help;
}

// Every option of every command on one parser: commands may share one (--all, --log).
void addOptions(QCommandLineParser& parser) {
    // ParseAsOptions lets options stand after the command and its arguments, as the program
    // description promises.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOptions(cliDescription().allOptions());
}

const CliCommand* findCommand(const QString& name) {
    const auto found =
        std::find_if(cliCommands().begin(), cliCommands().end(),
                     [&name](const CliCommand& c) { return c.description.name == name; });
    // nullptr when no command in the table has that name.
    return found == cliCommands().end() ? nullptr : &*found;
}

CliCommandLine refusal(const QString& error) {
    // The action stays at its default, Refuse, and the line carries only the error.
    CliCommandLine line;
    line.error = error;
    return line;
}

// The options given to `command`, or why they do not go with it.
QString readOptions(const QCommandLineParser& parser, const CliCommand& command,
                    CliOptions& options) {
    const GlobalOptions& global = globalOptions();
    const QList<QCommandLineOption> own = command.description.options();
    const auto takes = [&own](const QCommandLineOption& option) {
        return std::any_of(own.begin(), own.end(), [&option](const QCommandLineOption& taken) {
            return taken.names() == option.names();
        });
    };
    // Every option past the global ones belongs to some command; one given to a command that does
    // not take it is refused, named by its last name, as "--X does not go with NAME".
    for (const QCommandLineOption& option : cliDescription().allOptions().mid(global.all().size()))
        if (parser.isSet(option) && !takes(option))
            return QStringLiteral("--%1 does not go with %2")
                .arg(option.names().constLast(), command.description.name);
    if (parser.isSet(global.device) && parser.isSet(global.serial))
        return QStringLiteral("--device and --serial choose a board each; give one");

    if (parser.isSet(global.simulate)) {
        const QString value = parser.value(global.simulate);
        // The virtual-board code both checks the count and words the error.
        const std::optional<int> boards = platform::virtual_boards::count(value);
        if (!boards) return platform::virtual_boards::countError(value);
        options.simulatedBoards = *boards;
    }
    options.json = parser.isSet(global.json);
    options.quiet = parser.isSet(global.quiet);
    options.device = parser.value(global.device);
    options.serial = parser.value(global.serial);
    options.trace = parser.value(global.trace);
    if (parser.isSet(global.wait)) {
        const QString value = parser.value(global.wait);
        bool ok = true;
        // --wait given alone has an empty value and becomes 0 seconds; a non-number or a negative
        // count is a usage error.
        const int seconds = value.isEmpty() ? 0 : value.toInt(&ok);
        if (!ok || seconds < 0)
            return QStringLiteral("--wait takes a number of seconds, not '%1'").arg(value);
        options.waitSeconds = seconds;
    }
    for (const QCommandLineOption& option : own) {
        if (!parser.isSet(option)) continue;
        // Own options are recorded by their first name, and those that take a value store it under
        // that name.
        options.commandOptions << option.names().constFirst();
        if (!option.valueName().isEmpty())
            options.commandValues.insert(option.names().constFirst(), parser.value(option));
    }
    return {};
}

int usageError(CliEnvironment& env, const QString& message) {
    // Every usage error is one line on stderr that points to --help, with the usage exit code.
    env.err << "voreldesk-cli: " << message << " (see --help)" << Qt::endl;
    return exit_code::Usage;
}

} // namespace

const ProgramDescription& cliDescription() {
    static const ProgramDescription description = [] {
        ProgramDescription program;
        program.name = QStringLiteral("voreldesk-cli");
        program.summary =
            QStringLiteral("the VorelDesk control program for the Vorel Controller ONE, without a "
                           "window");
        program.synopsis = QStringLiteral("[options] <command> [arguments]");
        program.description = {
            QStringLiteral("Command-line peer of VorelDesk for the Vorel Controller ONE: the "
                           "bench and the production line without a window. It does through the "
                           "same code what the windows do, and reads the same settings file and "
                           "serial-number database."),
            QStringLiteral("An option's value follows it as the next argument or after an equals "
                           "sign (--device PATH or --device=PATH), and options may stand before "
                           "or after the command. The value of --simulate and --wait may be left "
                           "out: a number right after either is its value (--simulate 2, "
                           "--wait 10), anything else leaves it out (--simulate info: one "
                           "board)."),
        };
        program.options = globalOptions().all();
        // Only these two may have their value left out; withOptionalValues uses this list before
        // parsing.
        program.optionalValues = {QStringLiteral("simulate"), QStringLiteral("wait")};
        for (const CliCommand& command : cliCommands())
            program.commands.push_back(command.description);
        program.commands.push_back(helpCommand());
        program.exitStatus = {QStringLiteral(
            "0 done, 64 usage, 65 bad file or database entry, 66 file not found, 69 no board or "
            "no answer, 74 I/O error or failed flash, 75 --wait ran out, 76 the board's script "
            "may be incomplete (retrieve saved what came), 77 permission denied on the "
            "device, 78 settings not right, 130 Ctrl-C ended a board's job. With several boards: "
            "0 when every board passed, otherwise the first failure's code.")};
        program.files = {
            command_line::settingsFileEntry(),
            QStringLiteral("SerialNumberList.INI: the serial-number database, beside the program "
                           "or where \"Serial Number Database=\" in [Setup] of the settings names "
                           "it."),
        };
        program.seeAlso = {QStringLiteral("voreldesk(1)")};
        return program;
    }();
    return description;
}

CliCommandLine readCliCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    addOptions(parser);
    // The arguments are first rewritten for --simulate and --wait, whose value may be missing; a
    // parse error becomes a refusal.
    if (!parser.parse(command_line::withOptionalValues(arguments, cliDescription().optionalValues)))
        return refusal(parser.errorText());
    const GlobalOptions& global = globalOptions();
    QStringList positional = parser.positionalArguments();
    const QString name = positional.isEmpty() ? QString() : positional.takeFirst();
    // Help wins over everything else: readOptions is never reached, so option pairings are not
    // checked for a help request.
    const bool helpAsked = parser.isSet(global.help) || name == helpCommand().name;
    CliCommandLine line;
    if (helpAsked) {
        // help COMMAND [WORD], or COMMAND [WORD...] --help
        const QString asked = name == helpCommand().name
                                  ? (positional.isEmpty() ? QString() : positional.takeFirst())
                                  : name;
        line.command = asked.isEmpty() ? nullptr : findCommand(asked);
        // "help help" is allowed although help is not in the table: command stays nullptr, so the
        // program's whole help is printed.
        if (!asked.isEmpty() && !line.command && asked != helpCommand().name)
            return refusal(QStringLiteral("unknown command '%1'").arg(asked));
        line.action = CliCommandLine::Action::Help;
        line.arguments = positional;
        return line;
    }
    // Checked after help but before a command name is required, so --version works alone.
    if (parser.isSet(global.version)) {
        line.action = CliCommandLine::Action::Version;
        return line;
    }
    if (name.isEmpty()) return refusal(QStringLiteral("no command given"));
    line.command = findCommand(name);
    if (!line.command) return refusal(QStringLiteral("unknown command '%1'").arg(name));
    if (const QString error = readOptions(parser, *line.command, line.options); !error.isEmpty())
        return refusal(error);
    line.action = CliCommandLine::Action::Run;
    line.arguments = positional;
    return line;
}

bool cliDrawsPictures(const QStringList& arguments) {
    // The line is parsed again only to look at its options; a refusal, help or version draws
    // nothing.
    const CliCommandLine line = readCliCommandLine(arguments);
    return line.action == CliCommandLine::Action::Run &&
           (line.options.commandOptions.contains(script_show_option::svg().names().constFirst()) ||
            line.options.commandOptions.contains(script_show_option::png().names().constFirst()));
}

int runCli(const QStringList& arguments, CliEnvironment& env) {
    const CliCommandLine line = readCliCommandLine(arguments);
    switch (line.action) {
    case CliCommandLine::Action::Refuse:
        return usageError(env, line.error);
    case CliCommandLine::Action::Help:
        env.out << cliHelp(line.command, line.arguments);
        // Flushed here because the help text is written without endl.
        env.out.flush();
        return exit_code::Ok;
    case CliCommandLine::Action::Version:
        env.out << "voreldesk-cli " << QCoreApplication::applicationVersion() << Qt::endl;
        return exit_code::Ok;
    case CliCommandLine::Action::Run:
        break;
    }
    // Only a Run line gets this far, so the session receives options that readOptions has already
    // checked.
    CliSession session(env, line.options);
    const CliCommand* command = line.command;
    const QStringList commandArguments = line.arguments;
    return session.exec(
        [&session, command, commandArguments] { command->run(session, commandArguments); });
}
