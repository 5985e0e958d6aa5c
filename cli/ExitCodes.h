#pragma once

// The command-line tool's exit codes: the BSD sysexits.h values, written out so that they are
// the same on systems without that header (Windows).
namespace exit_code {
constexpr int Ok = 0;
constexpr int Differs = 1;           // firmware verify: the board holds other bytes than the file
constexpr int Usage = 64;            // EX_USAGE: unknown command, option or argument
constexpr int BadData = 65;          // EX_DATAERR: a file or database entry that is not right
constexpr int NoInput = 66;          // EX_NOINPUT: a file that does not exist
constexpr int NoBoard = 69;          // EX_UNAVAILABLE: no board, or it did not answer
constexpr int IoError = 74;          // EX_IOERR: a write to the board or a file failed
constexpr int TimedOut = 75;         // EX_TEMPFAIL: --wait ran out
constexpr int Incomplete = 76;       // EX_PROTOCOL: a retrieved script may be incomplete
constexpr int PermissionDenied = 77; // EX_NOPERM: the board's device node may not be opened
constexpr int Config = 78;           // EX_CONFIG: the settings file is not right
constexpr int Interrupted = 130;     // Ctrl-C ended a board's job, as shells count SIGINT
} // namespace exit_code
