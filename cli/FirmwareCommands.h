#pragma once

#include "cli/CliWait.h"
#include "cli/Commands.h"

#include <QCommandLineOption>
#include <QDateTime>
#include <QString>

class CliSession;

// The options of the commands that take the board into its bootloader.
namespace firmware_option {
const QCommandLineOption& noReset();      // flash, firmware: leave the board in its bootloader
const QCommandLineOption& allowSkipped(); // flash, firmware verify
const QCommandLineOption& backup();       // flash: read the board into <file> before the erase
const QCommandLineOption& backupDir();    // station: one backup per board in <dir>
} // namespace firmware_option

// The file a station keeps the backup of the board with `serialNumber` in, taken at `time`:
// "<dir>/<serial number>-<yyyyMMdd-HHmmss>.hex" ("unknown" when the board did not say its
// serial number).
QString backupFileFor(const QString& dir, const QString& serialNumber, const QDateTime& time);

// A file a command is to write: refused (74) before the board is touched when its folder does
// not exist or it is a folder.
StepResult checkWritable(const QString& path);

// firmware read OUT.hex | firmware verify FILE.hex
CliCommand firmwareCommand();
