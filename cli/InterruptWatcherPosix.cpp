/*
 * Implements the Ctrl-C watcher with a self-pipe. The SIGINT handler writes one byte, and a socket
 * notifier on the read end turns it into interrupted() from the event loop. The pipe and the saved
 * action are file-wide, so while one watcher holds them, another does nothing.
 */
#include "cli/InterruptWatcher.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int s_pipe[2] = {-1, -1};
struct sigaction s_previous;

extern "C" void onSigint(int) {
    const char byte = 1;
    // Nothing else is safe here; a full pipe already holds a Ctrl-C to read.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
}

} // namespace

InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent) {
    // O_NONBLOCK keeps the handler from blocking on a full pipe and keeps the drain loop below
    // from blocking on an empty one.
    if (s_pipe[0] >= 0 || ::pipe2(s_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = onSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &s_previous);
    auto* notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &InterruptWatcher::onNotified);
    m_notifier = notifier;
}

InterruptWatcher::~InterruptWatcher() {
    if (!m_notifier) return;
    ::sigaction(SIGINT, &s_previous, nullptr);
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void InterruptWatcher::onNotified() {
    char bytes[16];
    // Every pending byte is drained, so several quick presses produce a single interrupted().
    while (::read(s_pipe[0], bytes, sizeof bytes) > 0) {
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGINT, &fallback, nullptr);
    emit interrupted();
}
