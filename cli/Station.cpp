/*
 * Runs the bench loop. start() leads to waitForBoard(), which hides every device and waits through
 * the session until nextBoard() finds a device not set aside. BoardJobs then runs that board, and
 * boardDone() records the result, sets its keys aside and waits again. Ctrl-C only asks the
 * session to interrupt. The loop ends through end() wherever it checks, which prints the summary
 * and finishes with the report's exit code.
 */
#include "cli/Station.h"

Station::Station(CliSession& session, BenchJobs jobs, std::optional<int> count)
    : QObject(&session), m_session(session), m_board(session, std::move(jobs)), m_count(count),
      m_report(session.env.out, session.options.json) {
    connect(&m_interrupts, &InterruptWatcher::interrupted, this, &Station::onInterrupt);
}

void Station::start() {
    m_session.note(QStringLiteral("Station ready: plug in a board (Ctrl-C ends)"));
    waitForBoard();
}

// A board not set aside, bootloaders first.
std::optional<CliSession::KnownDevice> Station::nextBoard() {
    std::optional<CliSession::KnownDevice> found;
    for (const CliSession::KnownDevice& device : m_session.allKnownDevices()) {
        if (m_session.isSetAside(device.info.key)) continue;
        // A bootloader is returned as soon as it is seen; otherwise the first other device is
        // kept. So when a board and a bootloader are both present, the bootloader wins.
        if (device.kind == QLatin1String("bootloader")) return device;
        if (!found) found = device;
    }
    return found;
}

void Station::waitForBoard() {
    // The count is checked before each wait: with a count of 3, the wait after the third board
    // ends the station.
    if (m_count && m_report.boards() >= *m_count) return end();
    // The link lets go of the last board; it stays set aside while it is attached.
    m_session.showNothing();
    if (!m_waitingNoted && m_report.boards() > 0)
        m_session.note(QStringLiteral("Waiting for the next board"));
    m_waitingNoted = true;
    m_session.awaitDevices(
        [this]() -> std::optional<StepResult> {
            m_next = nextBoard();
            if (m_next) return StepResult{};
            return std::nullopt;
        },
        std::nullopt,
        [this](const StepResult& found) {
            if (!found.ok()) return end(); // interrupted while no board was there
            m_busy = true;
            m_waitingNoted = false;
            m_board.run(*m_next, [this](const BoardRecord& record) { boardDone(record); });
        });
}

void Station::boardDone(const BoardRecord& record) {
    m_busy = false;
    m_report.add(record);
    // Every key in the record is set aside, so none of them is taken again.
    for (const QString& key : record.keys)
        m_session.setAside(key);
    if (m_session.interrupted()) return end();
    waitForBoard();
}

void Station::onInterrupt() {
    m_session.note(m_busy ? QStringLiteral("Ctrl-C: ending the job under way")
                          : QStringLiteral("Ctrl-C: station ends"));
    m_session.interrupt();
}

void Station::end() {
    m_report.printSummary();
    m_session.finish(m_report.exitCode());
}
