#pragma once

#include "cli/CliOptions.h"
#include "core/CommandLine.h"

#include <QStringList>

struct CliCommand;
struct CliEnvironment;

// Runs voreldesk-cli with `arguments` (the program name first) and returns its exit code
// (cli/ExitCodes.h). Output goes to the environment's streams; every error is one line.
int runCli(const QStringList& arguments, CliEnvironment& env);

// Whether the command line asks for a picture (script show --svg or --png). Drawing needs
// Qt GUI, so the program then starts a GUI application on the offscreen platform instead of
// its plain core application. A command line that does not parse asks for none.
bool cliDrawsPictures(const QStringList& arguments);

// voreldesk-cli's command line: the options every command takes, the commands and their forms
// (with `help`), as the help, the manual page and the completion describe it.
const ProgramDescription& cliDescription();

// A command line read, before anything is run.
struct CliCommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Refuse;
    QString error;                       // Refuse: the usage error
    const CliCommand* command = nullptr; // Run: the command; Help: the one asked about, if any
    QStringList arguments;               // the arguments after the command's name
    CliOptions options;                  // Run
};
CliCommandLine readCliCommandLine(const QStringList& arguments);

// The help of `command` (nullptr: the program's): its forms (those whose second word is
// `words`' first, when one is; otherwise all), their options and examples.
QString cliHelp(const CliCommand* command, const QStringList& words = {});
