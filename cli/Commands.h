#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class CliSession;

// One command of voreldesk-cli. A command that needs options of its own (say a flash command's
// --no-verify) lists them; they are accepted with that command only.
struct CliCommand {
    QString name;        // the first argument: "motor"
    QString synopsis;    // for --help: "motor N forward|reverse|off"
    QString description; // for --help
    QList<QCommandLineOption> options;
    // Starts the command with the arguments after its name, from the event loop; it ends with
    // session.finish() or session.fail(). Wrong arguments are a usage error (64) found before
    // the board is touched.
    void (*run)(CliSession& session, const QStringList& arguments);
};

const std::vector<CliCommand>& cliCommands();
