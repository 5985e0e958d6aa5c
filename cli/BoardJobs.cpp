/*
 * Runs a bench's jobs on one board as a chain of callbacks. run fills a BoardRecord with a pending
 * record per job asked for, then connects the board, or takes a board found in its bootloader
 * straight into the flash. Each step ends through endJob, which stamps that job's time and outcome
 * and then calls the next step, or calls fail on an error. fail rewrites the result for Ctrl-C and
 * calls finish, which hands the record to the callback given to run. The free functions check
 * input files before any board is touched, and write a serial number and read it back.
 */
#include "cli/BoardJobs.h"

#include "cli/Crc32.h"
#include "cli/ExitCodes.h"
#include "cli/FirmwareCommands.h"
#include "device/PacketDispatcher.h"
#include "firmware/HexImport.h"
#include "platform/HidController.h"
#include "script/ScriptFile.h"
#include "service/ServiceCommands.h"

#include <QFileInfo>

namespace {

// Drops as many leading characters as `prefix` has, without checking that they match; text shorter
// than the prefix gives an empty string.
QString withoutPrefix(const QString& text, const char* prefix) {
    return text.mid(int(qstrlen(prefix)));
}

// A job's record before it runs; with a file, its name and the CRC-32 of its bytes now (an
// unreadable file has none: "-").
JobRecord job(const QString& name, const QString& path = QString()) {
    JobRecord job;
    job.name = name;
    // With no path (the serial job) the record keeps only its name, so file and crc32 stay empty.
    if (path.isEmpty()) return job;
    job.file = QFileInfo(path).fileName();
    QFile file(path);
    // The whole file is read into memory for the checksum when the board is taken up; a file that
    // cannot be opened records "-" instead.
    job.crc32 = file.open(QIODevice::ReadOnly) ? crc32Text(file.readAll()) : QStringLiteral("-");
    return job;
}

} // namespace

// Each refusal is NoInput with the path and reason, e.g. a missing fw.hex gives "cannot read
// fw.hex: no such file".
StepResult checkReadable(const QString& path) {
    const QFileInfo info(path);
    const auto refused = [&path](const QString& why) {
        return StepResult{exit_code::NoInput, QStringLiteral("cannot read %1: %2").arg(path, why)};
    };
    if (!info.exists()) return refused(QStringLiteral("no such file"));
    if (info.isDir()) return refused(QStringLiteral("it is a folder"));
    // Checked before opening: a FIFO would hold the command until something writes into it, and
    // a device is no file to read twice (once here, once for the job).
    if (!info.isFile())
        return refused(QStringLiteral("it is not a file (a device, a FIFO or a socket)"));
    QFile file(path);
    // Opening proves the permission; `file` closes again at the end of scope, so nothing stays
    // open for the job.
    if (!file.open(QIODevice::ReadOnly)) return refused(file.errorString());
    return {};
}

StepResult checkHexFile(const QString& path) {
    // A missing or unreadable file keeps checkReadable's NoInput code rather than becoming
    // BadData.
    if (const StepResult readable = checkReadable(path); !readable.ok()) return readable;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // Without the bootloader's memory ranges nothing is stored, but every line is read.
    MemoryImage scratch;
    QString error;
    // The callback sees every message the import emits; only lines with the error prefix are kept,
    // the last one winning, and that line becomes the message of an Error outcome.
    const HexImportResult result = ImportHexFile(file, scratch, [&error](const QString& line) {
        if (line.startsWith(QLatin1String(hex_import::ErrorPrefix))) error = line;
    });
    if (result.outcome == HexImportOutcome::Error)
        return {exit_code::BadData, path + QStringLiteral(": ") + error};
    // A RunTimeError carries its text in the result itself, not through the callback.
    if (result.outcome == HexImportOutcome::RunTimeError)
        return {exit_code::BadData, path + QStringLiteral(": ") + result.runTimeError};
    // Nothing to program whatever memory the board has: refused before the board is handed over.
    if (scratch.FileData.empty())
        return {
            exit_code::BadData,
            QStringLiteral("%1: The file holds no data bytes. It was not programmed.").arg(path)};
    return {};
}

// Declared ahead so that assignSerialNumber, defined first, can hand its result over to it.
void readBackSerialNumber(CliSession& session, const QString& written, StepDone done);

void assignSerialNumber(CliSession& session, StepDone done) {
    ServiceCommands& service = session.core().service;
    // The board may acknowledge the number, and that is said; only the read-back proves it.
    const auto acknowledgement = std::make_shared<QMetaObject::Connection>(QObject::connect(
        &session.core().link, &DeviceLink::acknowledgementReceived, &session,
        [&session](bool acknowledged) {
            session.note(dispatch::acknowledgementText(acknowledged ? cmdACK : cmdNAK));
        }));
    // Every exit goes through `finished`, which first disconnects the acknowledgement note so that
    // later acknowledgements are not printed as this number's; the shared_ptr lets the copies of
    // this lambda reach the one connection.
    const auto finished = [acknowledgement, done](const StepResult& result) {
        QObject::disconnect(*acknowledgement);
        done(result);
    };
    const ServiceCommands::SetResult result = service.setSerialNumber(true, {});
    if (!result.error.isEmpty()) {
        // A number of the wrong length: the message says which and what to change.
        const bool wrongLength =
            result.error.startsWith(QLatin1String(service_text::BadSerialNumber));
        // Only a length error counts as bad data (65); any other refusal by the service is an I/O
        // error.
        return finished({wrongLength ? exit_code::BadData : exit_code::IoError, result.error});
    }
    // Any send state but Sent fails: WriteFailed is an I/O error, and every other state is
    // reported as no board; the message says the number is already spent.
    if (result.sent != DeviceLink::CommandSent::Sent)
        return finished(
            {result.sent == DeviceLink::CommandSent::WriteFailed ? exit_code::IoError
                                                                 : exit_code::NoBoard,
             QStringLiteral("writing serial number %1 to the board failed%2; the "
                            "number is used up in the database")
                 .arg(result.serialNumber, result.sent == DeviceLink::CommandSent::NoBoard
                                               ? QStringLiteral(": the board is gone")
                                               : QString())});
    // Sent proves nothing about what the board kept, so the number is checked by asking the board
    // again.
    readBackSerialNumber(session, result.serialNumber, finished);
}

// The board's answer to a new handshake: the only proof that the number it took is kept.
void readBackSerialNumber(CliSession& session, const QString& written, StepDone done) {
    session.handshakeAgain([&session, written, done](const StepResult& asked) {
        // Ctrl-C during the handshake keeps the Interrupted code but replaces the message, so the
        // operator learns that the number was spent without being confirmed.
        if (asked.code == exit_code::Interrupted)
            return done({asked.code, QStringLiteral("serial number %1 was written to the board "
                                                    "and used up in the database; it was not "
                                                    "read back")
                                         .arg(written)});
        if (!asked.ok()) return done(asked);
        // The link holds the number with the dispatch prefix in front; it is stripped before the
        // comparison with the number written.
        const QString kept =
            withoutPrefix(session.core().link.SerialNumberStr, dispatch::SerialNumberPrefix);
        if (kept != written)
            return done({exit_code::IoError,
                         QStringLiteral("serial number %1 was written, but the board reports %2")
                             .arg(written, kept)});
        // On success the message is the number itself, which assignSerial copies into the record.
        done({exit_code::Ok, written});
    });
}

// ---- One board

int BoardJobs::jobIndex(const QString& name) const {
    // A linear search by name; -1 when the job is not in the record, which no caller meets, since
    // each one asks only after checking the same flag that put the job there.
    for (int i = 0; i < int(m_record.jobs.size()); ++i)
        if (m_record.jobs[i].name == name) return i;
    return -1;
}

void BoardJobs::run(const CliSession::KnownDevice& board,
                    std::function<void(const BoardRecord&)> done) {
    // The record is reset here, so one BoardJobs can take board after board.
    m_done = std::move(done);
    m_record = BoardRecord{};
    m_record.time = QDateTime::currentDateTime();
    m_record.path = board.info.key;
    m_record.keys = {board.info.key};
    m_boardClock.start();
    // Jobs are pushed in the fixed order flash, serial, script, each one Skipped until it is
    // reached, so an early failure leaves the later ones skipped.
    if (m_jobs.flash()) m_record.jobs.push_back(job(QStringLiteral("flash"), m_jobs.flashFile));
    if (m_jobs.assignSerial) m_record.jobs.push_back(job(QStringLiteral("serial")));
    if (!m_jobs.scriptFile.isEmpty())
        m_record.jobs.push_back(job(QStringLiteral("script"), m_jobs.scriptFile));

    m_session.showOnly(board.info.key);
    // A board in its bootloader is not connected as a controller: only a flash can use it, so its
    // job starts at once with awaitTakeOver instead of connect and handOver.
    if (board.kind == QLatin1String("bootloader")) {
        // Without a flash the board fails before any job begins, so every job stays Skipped.
        if (!m_jobs.flash())
            return fail(
                {exit_code::NoBoard,
                 QStringLiteral("the board is in its bootloader; only a flash takes it up")});
        beginJob(jobIndex(QStringLiteral("flash")));
        return m_session.awaitTakeOver([this](const StepResult& r) { flashFromBootloader(r); });
    }
    m_session.connectSelected([this](const StepResult& r) { connected(r); });
}

void BoardJobs::connected(const StepResult& result) {
    if (!result.ok()) return fail(result);
    // The number is noted as the board reports it on connecting; the flash's backup file name is
    // built from it.
    noteSerialNumber();
    flash();
}

void BoardJobs::flash() {
    // Each step skips itself when its job was not asked for and passes on: flash, assignSerial,
    // storeScript, finish.
    if (!m_jobs.flash()) return assignSerial();
    beginJob(jobIndex(QStringLiteral("flash")));
    m_session.handOver([this](const StepResult& r) { flashFromBootloader(r); });
}

void BoardJobs::flashFromBootloader(const StepResult& takenOver) {
    // Reached from both handOver and awaitTakeOver; the keys the board shows now are added to the
    // record.
    noteDevice();
    if (!takenOver.ok()) {
        // A take-over that failed never reached the verify, so the verify is recorded as not run.
        m_record.jobs[m_job].verify = JobRecord::Verify::NotRun;
        return endJob(takenOver, nullptr);
    }
    const QString backup =
        m_jobs.backupDir.isEmpty()
            ? QString()
            : backupFileFor(m_jobs.backupDir, m_record.serialNumber, QDateTime::currentDateTime());
    m_session.flashBootloader(m_jobs.flashFile,
                              {m_jobs.verify, m_jobs.reset, m_jobs.allowSkipped, backup},
                              [this, backup](const StepResult& flashed) {
                                  // Named once it is there: a backup that failed is no backup.
                                  if (!backup.isEmpty() && QFileInfo::exists(backup))
                                      m_record.jobs[m_job].backup = backup;
                                  noteDevice();
                                  noteVerify();
                                  // Only after a successful flash with reset is the number read
                                  // again; without reset the board stays in its bootloader and the
                                  // number noted earlier stands.
                                  if (flashed.ok() && m_jobs.reset) noteSerialNumber();
                                  endJob(flashed, &BoardJobs::assignSerial);
                              });
}

void BoardJobs::assignSerial() {
    if (!m_jobs.assignSerial) return storeScript();
    beginJob(jobIndex(QStringLiteral("serial")));
    assignSerialNumber(m_session, [this](const StepResult& assigned) {
        // The record's serial number becomes the one just assigned, as BoardRecord says it should.
        if (assigned.ok()) m_record.serialNumber = assigned.message;
        endJob(assigned, &BoardJobs::storeScript);
    });
}

void BoardJobs::storeScript() {
    if (m_jobs.scriptFile.isEmpty()) return finish();
    beginJob(jobIndex(QStringLiteral("script")));
    // Read again for every board: the store works from the script in memory.
    StderrPrompts& prompts = m_session.prompts();
    // loadScript's result is not used; errors are found by comparing the count of shown errors
    // before and after the load.
    const int errorsBefore = prompts.errorsShown;
    prompts.chosenFile = m_jobs.scriptFile;
    // Checked at the start (checkScriptFile), which noted what it ignored.
    script_file::loadScript(m_session.core().script, prompts, QString(),
                            {script_file::EmptyFile::Refused, {}});
    // A load that showed any new error fails the job as BadData, with the last error as its
    // message.
    if (prompts.errorsShown > errorsBefore)
        return endJob({exit_code::BadData, prompts.lastError}, nullptr);
    ScriptTransfer& transfer = m_session.core().scriptTransfer;
    // runTransfer reports the end of the store to endJob; on success finish follows.
    m_session.runTransfer([&transfer] { transfer.scmenuStoreScriptClick(); },
                          [this](const StepResult& stored) { endJob(stored, &BoardJobs::finish); });
}

void BoardJobs::beginJob(int index) {
    m_job = index;
    m_jobClock.start();
}

void BoardJobs::endJob(const StepResult& result, Next next) {
    JobRecord& job = m_record.jobs[m_job];
    job.ms = m_jobClock.elapsed();
    // Ok on success, Interrupted when Ctrl-C has ended the session's work, otherwise Failed; the
    // time is recorded either way.
    job.outcome = result.ok()               ? JobRecord::Outcome::Ok
                  : m_session.interrupted() ? JobRecord::Outcome::Interrupted
                                            : JobRecord::Outcome::Failed;
    if (!result.ok()) return fail(result);
    (this->*next)();
}

// Example: a result "no answer" under Ctrl-C becomes code Interrupted with the message "Ctrl-C: no
// answer".
void BoardJobs::fail(const StepResult& result) {
    m_record.result = result;
    // Whatever the step said, Ctrl-C ended it.
    if (m_session.interrupted())
        m_record.result = {
            exit_code::Interrupted,
            QStringLiteral("Ctrl-C") +
                (result.message.isEmpty() ? QString() : QStringLiteral(": ") + result.message)};
    finish();
}

void BoardJobs::finish() {
    // Every path of a board ends here, whether after the last job or through fail.
    m_record.ms = m_boardClock.elapsed();
    m_done(m_record);
}

void BoardJobs::noteSerialNumber() {
    const DeviceLink& link = m_session.core().link;
    // Only with an active controller device; otherwise the number noted earlier stays in the
    // record.
    if (link.ActiveDevice)
        m_record.serialNumber = withoutPrefix(link.SerialNumberStr, dispatch::SerialNumberPrefix);
}

void BoardJobs::noteVerify() {
    JobRecord& job = m_record.jobs[m_job];
    const std::optional<bool> passed = m_session.core().upgrade.verifyPassed();
    // Verify is NotRun when it was not asked for, when no result exists, or when a failed verify
    // coincides with Ctrl-C; otherwise passed or failed as reported.
    if (!m_jobs.verify || !passed || (!*passed && m_session.interrupted()))
        job.verify = JobRecord::Verify::NotRun; // a read cut short proves nothing either way
    else
        job.verify = *passed ? JobRecord::Verify::Passed : JobRecord::Verify::Failed;
}

void BoardJobs::noteDevice() {
    const DeviceLink& link = m_session.core().link;
    // Both the controller and the bootloader device are added when present, each key once, so a
    // board seen as a bootloader and back again lists no key twice.
    for (const platform::HidDevice* device : {link.ActiveDevice, link.BootloaderDevice})
        if (device && !m_record.keys.contains(device->info().key))
            m_record.keys << device->info().key;
}
