#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The options every command takes.
struct CliOptions {
    int simulatedBoards = 0; // --simulate[=N]: N virtual boards; 0: the system's devices
    bool json = false;
    bool quiet = false;
    QString device; // --device PATH
    QString serial; // --serial SN
    QString trace;  // --trace FILE
    // --wait: how long to wait for a board to appear; nullopt: not at all; 0: without limit.
    std::optional<int> waitSeconds;
    QStringList commandOptions; // the command's own options that were given ("no-verify")
    QHash<QString, QString> commandValues; // and the values of those that take one ("log")
};
