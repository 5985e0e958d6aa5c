#pragma once

#include <QStringList>

struct CliEnvironment;

// Runs voreldesk-cli with `arguments` (the program name first) and returns its exit code
// (cli/ExitCodes.h). Output goes to the environment's streams; every error is one line.
int runCli(const QStringList& arguments, CliEnvironment& env);
