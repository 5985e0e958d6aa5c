#pragma once

#include "cli/BenchReport.h"
#include "cli/CliSession.h"

#include <QElapsedTimer>

#include <functional>

// A file a command reads: not ok (66) when it is missing, is not a file (a folder, a device, a
// FIFO) or cannot be opened.
StepResult checkReadable(const QString& path);

// A HEX file a flash can take, read through before any board is touched; not ok: why not
// (66 missing or unreadable, 65 malformed or without a single data byte).
StepResult checkHexFile(const QString& path);

// Writes the database's next serial number into the connected board and asks the board for it
// again through a new handshake; ok, with the number as its message, when the board reports it.
void assignSerialNumber(CliSession& session, StepDone done);

// What a bench does to every board, in this order: flash (with verify), the next serial number
// from the database (read back through a new handshake), the script store.
struct BenchJobs {
    QString flashFile; // empty: no flash
    bool verify = true;
    bool reset = true;         // after the flash; without, the board stays in its bootloader
    bool allowSkipped = false; // program a file with bytes the board cannot take
    QString backupDir;         // each board is read into a file here before its erase; empty: no
    bool assignSerial = false;
    QString scriptFile; // empty: no script

    bool flash() const { return !flashFile.isEmpty(); }
};

// Takes one board through the bench's jobs, one after another, and ends with its record: a
// controller is connected (and handed over for a flash); a board found in its bootloader, as a
// flash stopped half way leaves it, is taken up by the flash. The first failure ends the board;
// the jobs after it are skipped.
class BoardJobs {
public:
    BoardJobs(CliSession& session, BenchJobs jobs) : m_session(session), m_jobs(std::move(jobs)) {}

    void run(const CliSession::KnownDevice& board, std::function<void(const BoardRecord&)> done);

private:
    using Next = void (BoardJobs::*)();

    void connected(const StepResult& result);
    void flash();
    void flashFromBootloader(const StepResult& takenOver);
    void assignSerial();
    void storeScript();
    void finish();
    // Starts job `index` of the record; the step that ends it calls endJob.
    void beginJob(int index);
    // Ends the running job with `result`: on to `next`, or to the board's end after a failure.
    void endJob(const StepResult& result, Next next);
    // Ends the board without a job (it could not be connected).
    void fail(const StepResult& result);
    void noteSerialNumber();
    void noteDevice();
    // How the flash's verify went, on the flash job's record.
    void noteVerify();
    int jobIndex(const QString& name) const;

    CliSession& m_session;
    const BenchJobs m_jobs;
    BoardRecord m_record;
    std::function<void(const BoardRecord&)> m_done;
    QElapsedTimer m_boardClock;
    QElapsedTimer m_jobClock;
    int m_job = -1;
};
