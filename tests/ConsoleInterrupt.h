#pragma once

class QProcess;

// Ctrl-C as a user gives it: the signal on POSIX, a console control event on Windows.
namespace console_interrupt {

// Whether Ctrl-C can be given here: always on POSIX; on Windows only to a program that has a
// console (under Wine, started by ctest, it has none; tests/windows/ctrl-c-station.sh covers the
// console's Ctrl-C there).
bool available();

// To this very process, whose handler then runs as it would for the user's Ctrl-C.
void interruptThisProcess();

// A program a test starts is prepared before its start so that Ctrl-C can be sent to it alone.
void prepare(QProcess& process);
// False when the system did not take the Ctrl-C for that program.
bool interrupt(QProcess& process);

} // namespace console_interrupt
