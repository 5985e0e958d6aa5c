#pragma once

#include "core/CommandLine.h"

#include <QStringList>

#include <vector>

class CliSession;
class DeviceLink;
class QJsonValue;

// One command of voreldesk-cli: its forms, as the help, the manual page and the completion show
// them. A form that needs options of its own (say flash's --no-verify) lists them; they are
// accepted with that command only.
struct CliCommand {
    CommandDescription description;
    // Starts the command with the arguments after its name, from the event loop; it ends with
    // session.finish() or session.fail(). Wrong arguments are a usage error (64) found before
    // the board is touched.
    void (*run)(CliSession& session, const QStringList& arguments);
};

const std::vector<CliCommand>& cliCommands();

// The serial number the board last reported, without its prefix; empty when none.
QString serialNumberOf(const DeviceLink& link);
// One result as compact JSON on stdout, one line.
void printJson(CliSession& session, const QJsonValue& value);
