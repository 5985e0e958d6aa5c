#include "cli/BenchCommands.h"

#include "cli/BoardJobs.h"
#include "cli/ExitCodes.h"
#include "cli/FirmwareCommands.h"
#include "cli/InterruptWatcher.h"
#include "cli/Station.h"
#include "script/ScriptFile.h"

#include <QFileInfo>

#include <algorithm>

namespace bench_option {

const QCommandLineOption& all() {
    static const QCommandLineOption option(
        "all", "Every attached board, one after another, one line each.");
    return option;
}
const QCommandLineOption& log() {
    static const QCommandLineOption option("log", "Append the result lines to <file>.", "file");
    return option;
}
const QCommandLineOption& flash() {
    static const QCommandLineOption option("flash", "Flash <file> into every board.", "file");
    return option;
}
const QCommandLineOption& assignSerial() {
    static const QCommandLineOption option(
        "assign-serial", "Give every board the next serial number of the database.");
    return option;
}
const QCommandLineOption& script() {
    static const QCommandLineOption option("script", "Store <file> in every board.", "file");
    return option;
}
const QCommandLineOption& count() {
    static const QCommandLineOption option("count", "End after <n> boards.", "n");
    return option;
}

} // namespace bench_option

namespace {

// The options that pick one board make no sense where every board is taken.
bool refusesOneBoardOptions(CliSession& session, const QString& what) {
    if (!session.options.device.isEmpty() || !session.options.serial.isEmpty()) {
        session.failUsage(what + QStringLiteral(" takes every board; --device and --serial do "
                                                "not go with it"));
        return true;
    }
    return false;
}

// --log FILE opened for appending, or the command has failed.
bool openLog(CliSession& session, BenchReport& report) {
    if (!session.isSet(bench_option::log())) return true;
    const QString path = session.value(bench_option::log());
    QString error;
    if (report.openLog(path, &error)) return true;
    session.fail(exit_code::IoError, QStringLiteral("cannot open the log %1: %2").arg(path, error));
    return false;
}

// A script file the editor would load, and not empty (nobody sees it before it replaces the
// boards' scripts); refused before any board is touched.
bool checkScriptFile(CliSession& session, const QString& path) {
    if (const StepResult readable = checkReadable(path); !readable.ok()) {
        session.fail(readable);
        return false;
    }
    StderrPrompts& prompts = session.prompts();
    prompts.chosenFile = path;
    script_file::loadScript(session.core().script, prompts, QString(),
                            session.scriptReadRules(script_file::EmptyFile::Refused));
    if (prompts.errorsShown == 0) return true;
    session.finish(exit_code::BadData);
    return false;
}

// flash --all: the boards attached at the start, one after another. It lives as long as the
// session, whose event loop runs it. Ctrl-C ends the job under way as in the station; the
// board's line and the summary follow, and no further board is taken up.
class BoardSeries : public QObject {
public:
    BoardSeries(CliSession& session, BenchJobs jobs)
        : QObject(&session), report(session.env.out, session.options.json), m_session(session),
          m_jobs(session, std::move(jobs)) {
        connect(&m_interrupts, &InterruptWatcher::interrupted, this, [this] {
            m_session.note(QStringLiteral("Ctrl-C: ending the job under way"));
            m_session.interrupt();
        });
    }

    void run(std::vector<CliSession::KnownDevice> boards) {
        m_boards = std::move(boards);
        next();
    }
    // The summary, after the last board or Ctrl-C (130: boards were left undone).
    void end() {
        report.printSummary();
        m_session.finish(m_session.interrupted() ? exit_code::Interrupted : report.exitCode());
    }

    BenchReport report;

private:
    void next() {
        if (m_boards.empty() || m_session.interrupted()) return end();
        const CliSession::KnownDevice board = m_boards.front();
        m_boards.erase(m_boards.begin());
        m_jobs.run(board, [this](const BoardRecord& record) {
            report.add(record);
            for (const QString& key : record.keys)
                m_session.setAside(key);
            next();
        });
    }

    CliSession& m_session;
    BoardJobs m_jobs;
    InterruptWatcher m_interrupts;
    std::vector<CliSession::KnownDevice> m_boards;
};

} // namespace

void station(CliSession& session, const QStringList& arguments) {
    if (!arguments.isEmpty())
        return session.failUsage(QStringLiteral("station takes no arguments, only options"));
    if (refusesOneBoardOptions(session, QStringLiteral("station"))) return;
    if (session.options.waitSeconds)
        return session.failUsage(QStringLiteral("station waits for boards itself; --wait does not "
                                                "go with it"));
    std::optional<int> count;
    if (session.isSet(bench_option::count())) {
        bool ok = false;
        count = session.value(bench_option::count()).toInt(&ok);
        if (!ok || *count < 1)
            return session.failUsage(QStringLiteral("--count takes a number of boards, not '%1'")
                                         .arg(session.value(bench_option::count())));
    }
    BenchJobs jobs;
    jobs.flashFile = session.value(bench_option::flash());
    jobs.assignSerial = session.isSet(bench_option::assignSerial());
    jobs.scriptFile = session.value(bench_option::script());
    jobs.backupDir = session.value(firmware_option::backupDir());
    // A bench without a job would pass every board it is given.
    if (!jobs.flash() && !jobs.assignSerial && jobs.scriptFile.isEmpty())
        return session.failUsage(QStringLiteral("station needs a job: --flash FILE.hex, "
                                                "--assign-serial or --script FILE.spt"));
    if (!jobs.backupDir.isEmpty() && !jobs.flash())
        return session.failUsage(QStringLiteral("--backup-dir goes with --flash"));
    if (jobs.flash())
        if (const StepResult file = checkHexFile(jobs.flashFile); !file.ok())
            return session.fail(file);
    if (!jobs.backupDir.isEmpty() && !QFileInfo(jobs.backupDir).isDir())
        return session.fail(
            exit_code::IoError,
            QStringLiteral("cannot keep backups in %1: no such folder").arg(jobs.backupDir));
    if (!session.start()) return;
    if (!jobs.scriptFile.isEmpty() && !checkScriptFile(session, jobs.scriptFile)) return;
    // A database no number can be written to would fail every board, each after its flash.
    if (jobs.assignSerial)
        if (const QString problem = session.core().service.database().placeProblem();
            !problem.isEmpty())
            return session.fail(exit_code::IoError, problem);

    auto* bench = new Station(session, jobs, count);
    if (!openLog(session, bench->report())) return;
    bench->start();
}

void flashAll(CliSession& session, const QString& path, bool verify, bool reset,
              bool allowSkipped) {
    if (refusesOneBoardOptions(session, QStringLiteral("flash --all"))) return;
    if (const StepResult file = checkHexFile(path); !file.ok()) return session.fail(file);
    if (!session.start()) return;
    BenchJobs jobs;
    jobs.flashFile = path;
    jobs.verify = verify;
    jobs.reset = reset;
    jobs.allowSkipped = allowSkipped;
    auto* series = new BoardSeries(session, jobs);
    if (!openLog(session, series->report)) return;
    session.waitForKnownDevice([&session, series](const StepResult& found) {
        if (session.interrupted()) return series->end();
        if (!found.ok()) return session.fail(found);
        // Boards in their bootloaders first: a hand-over adds one that looks just like them.
        std::vector<CliSession::KnownDevice> boards = session.allKnownDevices();
        std::stable_partition(boards.begin(), boards.end(), [](const auto& device) {
            return device.kind == QLatin1String("bootloader");
        });
        series->run(std::move(boards));
    });
}
