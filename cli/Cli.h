#pragma once

#include <QStringList>

struct CliEnvironment;

// Runs voreldesk-cli with `arguments` (the program name first) and returns its exit code
// (cli/ExitCodes.h). Output goes to the environment's streams; every error is one line.
int runCli(const QStringList& arguments, CliEnvironment& env);

// Whether the command line asks for a picture (script show --svg or --png). Drawing needs
// Qt GUI, so the program then starts a GUI application on the offscreen platform instead of
// its plain core application. A command line that does not parse asks for none.
bool cliDrawsPictures(const QStringList& arguments);
