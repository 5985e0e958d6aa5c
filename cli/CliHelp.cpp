// voreldesk-cli --help, and the help of one command (help COMMAND, COMMAND --help).
#include "cli/Cli.h"
#include "cli/Commands.h"

namespace {

using command_line::optionsHelp;
using command_line::wrapped;

// Builds the whole program's help: command_line::programHelp() for the program, then every form of
// every command as its synopsis indented by two spaces with its description wrapped at six, then
// the commands' own options, then the exit codes wrapped at two.
QString programHelp() {
    const ProgramDescription& program = cliDescription();
    QString text = command_line::programHelp(program);
    text += QStringLiteral("\nCommands (help COMMAND, or COMMAND --help, shows one with its "
                           "options and examples):\n");
    for (const CommandDescription& command : program.commands)
        for (const CommandForm& form : command.forms)
            text += QStringLiteral("  ") + form.synopsis + QLatin1Char('\n') +
                    wrapped(form.description, 6);

    QList<QCommandLineOption> commandOptions;
    // Only the entries of allOptions() after the first program.options.size() are listed here.
    // Each one is copied, so describedWithCommands() can replace its description without changing
    // the program's own list.
    for (const QCommandLineOption& option : program.allOptions().mid(program.options.size())) {
        QCommandLineOption described = option;
        described.setDescription(program.describedWithCommands(option));
        commandOptions << described;
    }
    text += QStringLiteral("\nOptions of the commands:\n") + optionsHelp(commandOptions, program);
    text += QStringLiteral("\nExit codes:\n") + wrapped(program.exitStatus.join(' '), 2);
    return text;
}

} // namespace

// A null command gives the program's help. Otherwise a form is picked when the second word of its
// synopsis equals the first of `words`. For example, synopsis "script store FILE" has "store"
// there, so words ["store"] keep only that form.
QString cliHelp(const CliCommand* command, const QStringList& words) {
    if (!command) return programHelp();
    const ProgramDescription& program = cliDescription();
    // The forms named by a second word ("script store"); all of them when none is.
    std::vector<CommandForm> forms;
    for (const CommandForm& form : command->description.forms)
        if (!words.isEmpty() && form.synopsis.section(QLatin1Char(' '), 1, 1) == words.first())
            forms.push_back(form);
    // With no words, or with none that matches, every form of the command is used.
    if (forms.empty()) forms = command->description.forms;

    QString text;
    QList<QCommandLineOption> options;
    QStringList examples;
    // Options and examples are gathered in form order, so with several forms picked they appear
    // form after form.
    for (const CommandForm& form : forms) {
        text += QStringLiteral("Usage: %1 [options] %2\n").arg(program.name, form.synopsis) +
                wrapped(form.description, 2) + QLatin1Char('\n');
        for (const QCommandLineOption& option : form.options)
            options << option;
        examples << form.examples;
    }
    if (!options.isEmpty())
        text += QStringLiteral("Options of this command:\n") + optionsHelp(options, program) +
                QLatin1Char('\n');
    if (!examples.isEmpty()) {
        text += QStringLiteral("Examples:\n");
        for (const QString& example : examples)
            text += QStringLiteral("  %1 %2\n").arg(program.name, example);
        text += QLatin1Char('\n');
    }
    // The common options are listed by syntax only, with those whose value is optional marked as
    // such; their descriptions are in the program's help, as the line itself says.
    QStringList common;
    for (const QCommandLineOption& option : program.options)
        common << command_line::optionSyntax(option, program.hasOptionalValue(option));
    text += wrapped(QStringLiteral("Options every command takes (%1 --help says what they do): %2")
                        .arg(program.name, common.join(QStringLiteral(", "))),
                    0);
    return text;
}
