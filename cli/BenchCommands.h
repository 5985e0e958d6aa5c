#pragma once

#include <QCommandLineOption>
#include <QStringList>

class CliSession;

// The options of the commands that work through several boards.
namespace bench_option {
const QCommandLineOption& all();          // flash, info: every attached controller
const QCommandLineOption& log();          // station, flash --all: append the result lines
const QCommandLineOption& flash();        // station: the HEX file
const QCommandLineOption& assignSerial(); // station
const QCommandLineOption& script();       // station: the script file
const QCommandLineOption& count();        // station: end after this many boards
} // namespace bench_option

// station [--flash FILE.hex] [--assign-serial] [--script FILE.spt] [--count N] [--log FILE]
void station(CliSession& session, const QStringList& arguments);
// flash FILE.hex --all: every attached board, boards in their bootloaders first, one after
// another, one result line each and the summary.
void flashAll(CliSession& session, const QString& path, bool verify, bool reset, bool allowSkipped);
