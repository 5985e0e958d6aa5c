#include "tests/ConsoleInterrupt.h"

#include <QProcess>

#include <windows.h>

namespace console_interrupt {

bool available() {
    return GetConsoleWindow() != nullptr;
}

// Ctrl-C goes to every process on the console; this process's handler takes it.
void interruptThisProcess() {
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

// A console event can be aimed at one process only as Ctrl-Break to a process group of its own,
// which the program takes as it takes Ctrl-C.
void prepare(QProcess& process) {
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
    });
}

bool interrupt(QProcess& process) {
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(process.processId())) != 0;
}

} // namespace console_interrupt
