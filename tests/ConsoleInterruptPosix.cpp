/*
 * Ctrl-C is SIGINT: raised in this process, or sent to the child's process ID with kill, which
 * needs no preparation.
 */
#include "tests/ConsoleInterrupt.h"

#include <QProcess>

#include <csignal>
#include <signal.h>

namespace console_interrupt {

bool available() {
    return true;
}

void interruptThisProcess() {
    std::raise(SIGINT);
}

void prepare(QProcess&) {}

bool interrupt(QProcess& process) {
    return ::kill(pid_t(process.processId()), SIGINT) == 0;
}

} // namespace console_interrupt
