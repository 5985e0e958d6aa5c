/*
 * Drives a board child process over its standard input and reads its standard output for
 * confirmation lines, each wait limited to ten seconds. Output read but not yet matched stays in
 * m_unread between calls, so lines are consumed in order and any line before the awaited one is
 * dropped.
 */
#include "BoardProcess.h"

#include <QDeadlineTimer>

namespace {
// Only a guard against a board that hangs; it answers in milliseconds.
constexpr int ConfirmationTimeoutMs = 10000;
} // namespace

BoardProcess::~BoardProcess() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished();
}

bool BoardProcess::start(const QString& program, const QStringList& arguments) {
    // Standard error is passed through, so only standard output is read for confirmations.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    return m_process.waitForStarted() && waitForLine("plugged");
}

bool BoardProcess::unplug() {
    return command("unplug\n", "unplugged");
}

bool BoardProcess::plug() {
    return command("plug\n", "plugged");
}

bool BoardProcess::stop() {
    m_process.write("quit\n");
    // quit is confirmed by a normal exit with code 0, not by a line.
    m_process.closeWriteChannel();
    return m_process.waitForFinished(ConfirmationTimeoutMs) &&
           m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool BoardProcess::command(const QByteArray& line, const QByteArray& confirmation) {
    return m_process.write(line) == line.size() && waitForLine(confirmation);
}

bool BoardProcess::waitForLine(const QByteArray& line) {
    const QDeadlineTimer deadline(ConfirmationTimeoutMs);
    for (;;) {
        // A partial last line stays in m_unread until its newline arrives.
        for (qsizetype end; (end = m_unread.indexOf('\n')) >= 0;) {
            const QByteArray received = m_unread.left(end);
            m_unread.remove(0, end + 1);
            if (received == line) return true;
        }
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        m_unread += m_process.readAllStandardOutput();
    }
}
