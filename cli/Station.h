#pragma once

#include "cli/BoardJobs.h"
#include "cli/InterruptWatcher.h"

#include <optional>

// The production bench: waits for a board, does the jobs, prints its line, waits for the next,
// until `count` boards (or for ever) or Ctrl-C. Boards it has done, or that failed, are set aside
// while they stay attached, so none is done twice; boards found in their bootloaders come first,
// as only one hand-over may run at a time. Ctrl-C during a board ends the job under way and that
// board with exit code 130; then, or at the end, the summary.
class Station : public QObject {
public:
    // A child of the session: it lives as long as the session's event loop runs it.
    Station(CliSession& session, BenchJobs jobs, std::optional<int> count);

    void start();
    BenchReport& report() { return m_report; }

private:
    void waitForBoard();
    std::optional<CliSession::KnownDevice> nextBoard();
    void boardDone(const BoardRecord& record);
    void onInterrupt();
    void end();

    CliSession& m_session;
    BoardJobs m_board;
    const std::optional<int> m_count;
    BenchReport m_report;
    InterruptWatcher m_interrupts;
    std::optional<CliSession::KnownDevice> m_next;
    bool m_busy = false;
    bool m_waitingNoted = false;
};
