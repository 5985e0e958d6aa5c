#pragma once

#include <sysexits.h>

// The command-line tool's exit codes, as sysexits.h names them.
namespace exit_code {
constexpr int Ok = EX_OK;                   // 0
constexpr int Usage = EX_USAGE;             // 64: unknown command, option or argument
constexpr int BadData = EX_DATAERR;         // 65: a file or database entry that is not right
constexpr int NoInput = EX_NOINPUT;         // 66: a file that does not exist
constexpr int NoBoard = EX_UNAVAILABLE;     // 69: no board, or it did not answer
constexpr int IoError = EX_IOERR;           // 74: a write to the board or a file failed
constexpr int Incomplete = EX_PROTOCOL;     // 76: the board's script ended without its end line
constexpr int TimedOut = EX_TEMPFAIL;       // 75: --wait ran out
constexpr int PermissionDenied = EX_NOPERM; // 77: the board's device node may not be opened
constexpr int Config = EX_CONFIG;           // 78: the settings file is not right
constexpr int Interrupted = 130;            // Ctrl-C ended a board's job, as shells count SIGINT
} // namespace exit_code
