#include "CliCheck.h"

#include "BoardProcess.h"
#include "Verdict.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <grp.h>
#include <unistd.h>

namespace {

// A whole connection takes a device poll and four replies; this only ends a run that hangs.
constexpr int CliTimeoutMs = 30000;
constexpr uid_t NobodyId = 65534;

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs voreldesk-cli with `arguments`, as root or as the unprivileged user, with its
// configuration folder (settings for the virtual board's IDs) in `config`.
Run runCli(const QStringList& arguments, const QString& config, bool unprivileged) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config);
    environment.insert("HOME", config);
    process.setProcessEnvironment(environment);
    if (unprivileged)
        process.setChildProcessModifier([] {
            // Between fork and exec: drop every privilege, or the node's mode means nothing.
            if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0)
                _exit(126);
        });
    process.start(QStringLiteral(VORELDESK_CLI), arguments);
    if (!process.waitForFinished(CliTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

void noteOutput(Verdict& verdict, const Run& run) {
    for (const QString& line : (run.out + run.err).split('\n', Qt::SkipEmptyParts))
        verdict.note(QStringLiteral("voreldesk-cli: ") + line);
}

} // namespace

void checkCliThroughHidraw(Verdict& verdict, const QString& uhidBoard) {
    // The program's own folder is read-only here, as when installed: the settings come from
    // the configuration folder, which the unprivileged user must be able to read.
    QTemporaryDir config;
    if (!verdict.check(config.isValid(), "a configuration folder for voreldesk-cli")) return;
    QFile::setPermissions(config.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther | QFileDevice::WriteOther);
    QDir(config.path()).mkpath("VorelDesk");
    QFile settings(config.filePath("VorelDesk/VorelController1.INI"));
    if (!verdict.check(settings.open(QIODevice::WriteOnly),
                       "settings for the board in the configuration folder"))
        return;
    settings.write("[Setup]\nVendor ID=4617\nVorel Controller 1 PID=54\n");
    settings.close();

    const Run asRoot = runCli({"--wait=10", "info"}, config.path(), false);
    noteOutput(verdict, asRoot);
    verdict.check(asRoot.code == 0 && asRoot.out.contains("board type:       Vorel Ctrl 1") &&
                      asRoot.out.contains("serial number:    VD000001"),
                  QStringLiteral("voreldesk-cli info through hidraw prints the board's identity "
                                 "(exit %1)")
                      .arg(asRoot.code));

    // The whole upgrade through hidraw: hand-over, erase, program, verify, reset, board back.
    const Run flashed =
        runCli({"--wait=10", "flash", QStringLiteral(UPGRADE_HEX_FILE)}, config.path(), false);
    noteOutput(verdict, flashed);
    verdict.check(flashed.code == 0 && flashed.err.contains("Verify passed") &&
                      flashed.err.contains("Connecting to Vorel Controller 1 at /dev/hidraw"),
                  QStringLiteral("voreldesk-cli flash through hidraw programs, verifies and sees "
                                 "the board come back (exit %1)")
                      .arg(flashed.code));

    const Run asNobody = runCli({"--wait=10", "info"}, config.path(), true);
    noteOutput(verdict, asNobody);
    static const QRegularExpression message(
        "^voreldesk-cli: Vorel Controller 1 at /dev/hidraw[0-9]+: no permission - install "
        "70-voreldesk\\.rules\\n$");
    verdict.check(asNobody.code == 77 && message.match(asNobody.err).hasMatch(),
                  QStringLiteral("without access to the hidraw node voreldesk-cli exits 77 and "
                                 "names the node and the udev rule (exit %1)")
                      .arg(asNobody.code));

    // Two boards alike but for their serial numbers: each handed over, flashed, verified and
    // back, one after the other.
    BoardProcess second;
    if (!verdict.check(second.start(uhidBoard, {"VD000002"}),
                       "a second uhid_board creates its device"))
        return;
    const Run all =
        runCli({"--wait=10", "--quiet", "flash", QStringLiteral(UPGRADE_HEX_FILE), "--all"},
               config.path(), false);
    noteOutput(verdict, all);
    static const QRegularExpression passed("^[-0-9]+ [0-9:]+[-+][0-9:]{5}  (VD00000[12])  "
                                           "/dev/hidraw[0-9]+  flash full-range\\.hex [0-9a-f]{8} "
                                           "ok [0-9.]+ s \\(verify passed\\)  passed [0-9.]+ s$");
    QStringList serialNumbers;
    for (const QString& line : all.out.split('\n', Qt::SkipEmptyParts))
        if (const QRegularExpressionMatch match = passed.match(line); match.hasMatch())
            serialNumbers << match.captured(1);
    serialNumbers.sort();
    verdict.check(all.code == 0 && serialNumbers == QStringList{"VD000001", "VD000002"} &&
                      all.out.contains("2 done, 0 failed"),
                  QStringLiteral("voreldesk-cli flash --all through hidraw flashes and verifies "
                                 "both boards (exit %1)")
                      .arg(all.code));
    verdict.check(second.stop(), "the second uhid_board stops cleanly");
}
