#include "cli/Cli.h"

#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/ScriptShow.h"
#include "platform/VirtualBoards.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

constexpr const char* WaitOption = "wait";

struct GlobalOptions {
    QCommandLineOption simulate{
        "simulate",
        "Use <n> virtual boards (1 to 8) instead of USB devices; --simulate alone: one.", "n"};
    QCommandLineOption device{"device", "Use the board at <path> (a /dev/hidraw node).", "path"};
    QCommandLineOption serial{"serial", "Use the board whose serial number is <sn>.", "sn"};
    QCommandLineOption wait{
        WaitOption, "Wait for a board to appear, up to <seconds> (--wait alone: without limit).",
        "seconds"};
    QCommandLineOption trace{"trace", "Record every HID report written and received in <file>.",
                             "file"};
    QCommandLineOption json{"json", "Print list, info and script show as JSON, result lines as "
                                    "JSON Lines."};
    QCommandLineOption quiet{"quiet", "Print no progress, only results and errors."};
    QCommandLineOption help{{"h", "help"}, "Show this help."};
    QCommandLineOption version{"version", "Show the version."};

    QList<QCommandLineOption> all() const {
        return {simulate, device, serial, wait, trace, json, quiet, help, version};
    }
};

// QCommandLineParser has no option with an optional value: a bare --wait becomes --wait= , and
// a bare --simulate --simulate= .
QStringList withOptionalValues(QStringList arguments) {
    for (QString& argument : arguments)
        if (argument == QLatin1String("--wait")) argument = QStringLiteral("--wait=");
    return platform::virtual_boards::withSimulateValue(arguments);
}

QString helpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    text += QStringLiteral("\nCommands:\n");
    for (const CliCommand& command : cliCommands())
        text += QStringLiteral("  %1\n      %2\n").arg(command.synopsis, command.description);
    text += QStringLiteral(
        "\nExit codes: 0 done, 64 usage, 65 bad file or database entry, 66 file not found, "
        "69 no board or no answer, 74 I/O error or failed flash, 75 --wait ran out, 77 permission "
        "denied on the device, 78 settings not right, 130 Ctrl-C ended a board's job. With "
        "several boards: 0 when every board passed, otherwise the first failure's code.\n");
    return text;
}

// The options of every command, each name once: commands may share one (--all, --log).
void addOptions(QCommandLineParser& parser, const GlobalOptions& global) {
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOptions(global.all());
    QStringList added;
    for (const CliCommand& command : cliCommands())
        for (const QCommandLineOption& option : command.options)
            if (!added.contains(option.names().constFirst())) {
                parser.addOption(option);
                added << option.names().constFirst();
            }
}

int usageError(CliEnvironment& env, const QString& message) {
    env.err << "voreldesk-cli: " << message << " (see --help)" << Qt::endl;
    return exit_code::Usage;
}

} // namespace

bool cliDrawsPictures(const QStringList& arguments) {
    QCommandLineParser parser;
    addOptions(parser, GlobalOptions{});
    if (!parser.parse(withOptionalValues(arguments))) return false;
    return parser.isSet(script_show_option::svg()) || parser.isSet(script_show_option::png());
}

int runCli(const QStringList& arguments, CliEnvironment& env) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Command-line peer of VorelDesk for the Vorel Controller ONE: the bench and the "
        "production line without a window.");
    const GlobalOptions global;
    addOptions(parser, global);
    parser.addPositionalArgument("command", "The command to run (see Commands below).",
                                 "<command> [arguments]");

    if (!parser.parse(withOptionalValues(arguments))) return usageError(env, parser.errorText());
    if (parser.isSet(global.help)) {
        env.out << helpText(parser);
        env.out.flush();
        return exit_code::Ok;
    }
    if (parser.isSet(global.version)) {
        env.out << "voreldesk-cli " << QCoreApplication::applicationVersion() << Qt::endl;
        return exit_code::Ok;
    }

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return usageError(env, QStringLiteral("no command given"));
    const QString name = positional.takeFirst();
    const auto found = std::find_if(cliCommands().begin(), cliCommands().end(),
                                    [&name](const CliCommand& c) { return c.name == name; });
    if (found == cliCommands().end())
        return usageError(env, QStringLiteral("unknown command '%1'").arg(name));
    const auto takes = [&found](const QCommandLineOption& option) {
        return std::any_of(
            found->options.begin(), found->options.end(),
            [&option](const QCommandLineOption& own) { return own.names() == option.names(); });
    };
    for (const CliCommand& other : cliCommands()) {
        if (&other == &*found) continue;
        for (const QCommandLineOption& option : other.options)
            if (parser.isSet(option) && !takes(option))
                return usageError(env, QStringLiteral("--%1 does not go with %2")
                                           .arg(option.names().constLast(), name));
    }
    if (parser.isSet(global.device) && parser.isSet(global.serial))
        return usageError(env,
                          QStringLiteral("--device and --serial choose a board each; give one"));

    CliOptions options;
    if (parser.isSet(global.simulate)) {
        const QString value = parser.value(global.simulate);
        const std::optional<int> boards = platform::virtual_boards::count(value);
        if (!boards) return usageError(env, platform::virtual_boards::countError(value));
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
        const int seconds = value.isEmpty() ? 0 : value.toInt(&ok);
        if (!ok || seconds < 0)
            return usageError(
                env, QStringLiteral("--wait takes a number of seconds, not '%1'").arg(value));
        options.waitSeconds = seconds;
    }

    for (const QCommandLineOption& option : found->options) {
        if (!parser.isSet(option)) continue;
        options.commandOptions << option.names().constFirst();
        if (!option.valueName().isEmpty())
            options.commandValues.insert(option.names().constFirst(), parser.value(option));
    }

    CliSession session(env, options);
    return session.exec([&session, found, &positional] { found->run(session, positional); });
}
