#pragma once

#include "cli/CliWait.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QString>
#include <QTextStream>

#include <vector>

// One job a bench did (or did not get to) on a board.
struct JobRecord {
    enum class Outcome { Skipped, Ok, Failed, Interrupted };
    // How a flash's verify went; a job that is no flash says nothing of it.
    enum class Verify { NotSaid, Passed, Failed, NotRun };
    QString name;  // "flash", "serial", "script"
    QString file;  // the file's name, for flash and script
    QString crc32; // of the file's bytes as the job read them, 8 lowercase hex digits
    Outcome outcome = Outcome::Skipped;
    qint64 ms = 0;
    Verify verify = Verify::NotSaid;
    QString backup; // a flash's backup of the board, when one was asked for
};

// What a bench did to one board: the result line's records.
struct BoardRecord {
    QDateTime time;       // when the board was taken up
    QString path;         // where it was found
    QString serialNumber; // as the board last reported it (after an assignment, the new one)
    std::vector<JobRecord> jobs;
    StepResult result; // the first failure, with its message; ok when every job passed
    qint64 ms = 0;
    QStringList keys; // every device the board was seen as (a bootloader, back after a reset)

    // Done (every job passed), failed, or interrupted: Ctrl-C ended a job (exit code 130).
    enum class Outcome { Done, Failed, Interrupted };
    Outcome outcome() const;
    bool passed() const { return result.ok(); }
};

// "2024-05-06 14:03:11  MM090001  virtual:1  flash fw.hex 1a2b3c4d ok 2.1 s (verify passed)
// serial ok 0.3 s  passed 2.4 s", or for a failure the jobs not reached as "skipped" and at the
// end "FAILED 1.0 s: <why>" (Ctrl-C: the job "interrupted", and "INTERRUPTED 1.0 s: <why>").
QString resultLine(const BoardRecord& record);
// The same records as one JSON object.
QJsonObject resultObject(const BoardRecord& record);

// The result lines of a bench on stdout (text or JSON Lines) and, with --log, appended to a file
// that is flushed after every board, so what was done survives a crash of the bench. Ends with
// the summary: boards done, failed and the average time per board.
class BenchReport {
public:
    BenchReport(QTextStream& out, bool json) : m_out(out), m_json(json) {}

    // Opens the log for appending; false with `error` set when it cannot be.
    bool openLog(const QString& path, QString* error);
    // Prints the board's line and appends it to the log.
    void add(const BoardRecord& record);
    void printSummary();

    int boards() const { return m_done + m_failed + m_interrupted; }
    // 0 when every board passed, 130 when Ctrl-C ended a board's job, otherwise the exit code of
    // the first failure.
    int exitCode() const;

private:
    void write(const QString& line);

    QTextStream& m_out;
    const bool m_json;
    QFile m_log;
    int m_done = 0;
    int m_failed = 0;
    int m_interrupted = 0;
    qint64 m_totalMs = 0;
    int m_firstFailure = 0;
};
