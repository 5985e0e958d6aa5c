/*
 * Runs the upgrade's commands against the bootloader. Each command claims the single busy flag
 * through begin(), writes its lines to the console and releases the flag through end(), which
 * emits `finished`; the bootloader's answers arrive in callbacks that continue or end the command.
 * Connect stores the packet size, bytes per address and reported ranges in `m_connection`, which
 * Program, Verify, fileFit and the board read depend on. Open imports a HEX file into `image` and
 * measures it against those ranges. Program erases the device, waits for the query reply that ends
 * the erase, programs the program range, and then may verify it by reading it back and comparing
 * buffers.
 */
#include "firmware/FirmwareUpgrade.h"

#include "core/Prompts.h"
#include "core/RecentFolders.h"
#include "core/Settings.h"
#include "core/SystemConventions.h"
#include "device/DeviceLink.h"
#include "firmware/HexImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

namespace text {
constexpr const char* UpdateModeQuestion =
    "This will place the Vorel Controller in the Firmware Update mode";
constexpr const char* Connected = "Device bootloader connected...";
constexpr const char* ConnectionFailed = "Device bootloader connection FAILED!";
constexpr const char* NoFileSelected = "No file selected!";
constexpr const char* SelectFileFirst = "Must select a hex file first!";
constexpr const char* EraseComplete = "Erase Complete!";
constexpr const char* ProgramComplete = "Program Complete!";
constexpr const char* BeginningVerify = "Beginning verify, please wait.....";
constexpr const char* NoExtDeviceInfo = "Unable to retrieve Ext Device info!";
constexpr const char* Busy = "Another command is running; wait for it to end.";
constexpr const char* NoProgramRange = "The bootloader has reported no program memory range.";
constexpr const char* EmptyProgramRange =
    "The bootloader has reported a program memory range of length 0; nothing was done.";
constexpr const char* SkippedCancelled = "Cancelled: the device was not erased or programmed.";
constexpr const char* OpenTitle = "New HEX File";
} // namespace text

namespace stage {
constexpr const char* Erasing = "Erasing";
}

} // namespace

FirmwareUpgrade::FirmwareUpgrade(DeviceLink& link, platform::Prompts& prompts,
                                 const SettingsFiles& settings, Timing timing, QObject* parent)
    : QObject(parent), bootloader(link, image, memoUpgradeConsole, timing), m_link(link),
      m_prompts(prompts), m_settings(settings) {
    // The bootloader's progress is re-emitted as this object's own, so the window and the command
    // line listen to one signal.
    connect(&bootloader, &PICBootloader::progress, this, &FirmwareUpgrade::progress);
}

void FirmwareUpgrade::setHexImportGood(bool good) {
    m_hexImportGood = good;
    // The Verify picture follows the import state: ready only while the import counts.
    setVerifyPicture(good ? VerifyReadyPicture : VerifyNoFilePicture);
}

void FirmwareUpgrade::setVerifyPicture(int picture) {
    m_verifyPicture = picture;
    emit verifyPictureChanged(picture);
}

// Only reports; the flag is left unchanged.
bool FirmwareUpgrade::refusedWhileBusy() {
    if (m_busy) line(text::Busy);
    return m_busy;
}

// A refusal emits neither `busyChanged` nor `finished`. Each begin() that succeeds must be matched
// by exactly one end(), or the flag stays set and every later command is refused.
bool FirmwareUpgrade::begin() {
    if (refusedWhileBusy()) return false;
    m_busy = true;
    emit busyChanged(true);
    return true;
}

// Returns `ok` so that callers can end a command and return its result in one statement.
bool FirmwareUpgrade::end(Command command, bool ok) {
    m_busy = false;
    emit busyChanged(false);
    emit finished(command, ok);
    return ok;
}

// ---- Hand-over

bool FirmwareUpgrade::requestUpdateMode() {
    // A board already running its bootloader is reopened without the question.
    if (m_link.BootloaderDevice) return m_link.ReopenBootloader();
    if (!m_prompts.askOkCancel(platform::Prompts::Kind::Confirmation, text::UpdateModeQuestion,
                               platform::Prompts::Default::Ok))
        return false;
    // The board is asked with a one-byte zero payload; the result is only whether the send
    // succeeded.
    return m_link.SendToActiveDevice(cmdBootloaderMode, QByteArray(1, '\0'));
}

void FirmwareUpgrade::windowCreated(const QString& hexFileDir) {
    PICHexFileName.clear();
    PICHexFileDir = hexFileDir;
    image.ClearMemoryRanges();
}

void FirmwareUpgrade::windowClosed() {
    // The bootloader is stopped and its response timer is marked expired.
    bootloader.stop();
    bootloader.setTimerPICExpired(true);
}

// ---- Connection

void FirmwareUpgrade::connectOnShow() {
    if (!begin()) return;
    image.ResetAddressParameters();
    memoUpgradeConsole.clear();
    // The old connection is dropped first, so until connected() stores a new one, Program, Verify
    // and the read are refused by programRangeUsable().
    m_connection.reset();
    m_verifyPassed.reset(); // another board, perhaps

    // The expired flag is cleared so that the query gets its full response wait.
    bootloader.setTimerPICExpired(false);
    bootloader.SendQuery(bootloader.responseTimerWait(), [this](bool answered) {
        if (answered)
            connectQueried();
        else
            connectionFailed();
    });
}

void FirmwareUpgrade::connectQueried() {
    const boot::QueryFields query = boot::readQueryReply(bootloader.QueryReply);
    // Built from the query reply but kept in the callback rather than stored, so a failed extended
    // query or refused buffer sizing leaves no connection.
    const Connection connection{query.packetSize, query.bytesPerAddress,
                                bootloader.TakeMemoryRanges(bootloader.QueryReply)};
    // The timer keeps running: this request has what is left of its second.
    bootloader.setTimerPICExpired(false);
    bootloader.SendExtendedQuery(bootloader.responseTimerWait(),
                                 [this, first = query.regions[0], connection](bool answered) {
                                     if (answered)
                                         connected(first, connection);
                                     else
                                         connectionFailed();
                                 });
}

void FirmwareUpgrade::connected(const boot::MemoryRegion& first, const Connection& connection) {
    // The buffers are sized from the first region the query reported; a refused size is written to
    // the console and counts as a failed connection.
    if (!image.SizeBuffers(first.start, first.length)) {
        line(image.SizeRefusedLine(first.start, first.length));
        connectionFailed();
        return;
    }
    m_connection = connection;
    // A new connection clears the import state, so a file must be opened again before Program or
    // Verify.
    setHexImportGood(false);
    line(text::Connected);
    end(Command::Connect, true);
}

void FirmwareUpgrade::connectionFailed() {
    line(text::ConnectionFailed);
    end(Command::Connect, false);
}

// ---- Open

QString FirmwareUpgrade::openDialogFolder() const {
    // Never the program's own folder (/usr/bin once installed): the user's documents.
    return PICHexFileDir.isEmpty() ? recent_folders::defaultFolder() : PICHexFileDir;
}

bool FirmwareUpgrade::open() {
    if (refusedWhileBusy()) return false;
    const QString path = m_prompts.getOpenFileName(text::OpenTitle, openDialogFolder(),
                                                   system_conventions::hexFileFilter());
    if (!path.isEmpty()) {
        // The folder is kept with a trailing separator, in native form, and is stored even if the
        // file later fails to open or import.
        PICHexFileDir = QDir::toNativeSeparators(QFileInfo(path).absolutePath() + QLatin1Char('/'));
        WriteHEXFileDir(PICHexFileDir);
    }
    // A cancelled dialog passes an empty path, which openHexFile turns into "No file selected!"
    // and a failed Open.
    return openHexFile(path);
}

bool FirmwareUpgrade::openHexFile(const QString& path) {
    if (!begin()) return false;
    // Cleared at the start, so fileRefused() and verifyPassed() describe this file only.
    m_fileRefused = false;
    m_verifyPassed.reset();
    if (path.isEmpty()) {
        line(text::NoFileSelected);
        setHexImportGood(false);
        return end(Command::Open, false);
    }
    // The name is kept even when the file cannot be opened below.
    PICHexFileName = path;

    QFile HexFile(path);
    if (!HexFile.open(QIODevice::ReadOnly)) {
        m_prompts.showMessage(platform::Prompts::Kind::Error,
                              QStringLiteral("Unable to open the HEX file %1: %2")
                                  .arg(QDir::toNativeSeparators(path), HexFile.errorString()));
        return end(Command::Open, false);
    }
    const HexImportResult result =
        ImportHexFile(HexFile, image, [this](const QString& text) { line(text); });
    bool good = result.good();
    // The fit lines are written only when the file was read to its end; an Error or RunTimeError
    // outcome has already said what went wrong.
    if (result.outcome == HexImportOutcome::Imported ||
        result.outcome == HexImportOutcome::NothingImported) {
        const FileFit fit = fileFit();
        const QString skipped = file_fit::skippedLine(fit);
        if (!skipped.isEmpty()) line(skipped);
        for (const QString& kept : file_fit::keptLines(fit))
            line(kept);
        // A file that cannot give the board a program is refused now, saying where its data
        // lies: Program and Verify have nothing to work with.
        if (!good || fit.verdict() == FileFit::Verdict::NoProgramData) {
            line(file_fit::refusedLine(fit, image.FileData));
            m_fileRefused = true;
            good = false;
        }
    }
    setHexImportGood(good);
    // The Verify button shows a file opened, whatever its import gave; Verify itself answers
    // "No file selected!" while the import does not count.
    setVerifyPicture(VerifyReadyPicture);
    // A run-time error is shown in a message box as well as setting the outcome.
    if (result.outcome == HexImportOutcome::RunTimeError)
        m_prompts.showMessage(platform::Prompts::Kind::Error, result.runTimeError);
    return end(Command::Open, good);
}

void FirmwareUpgrade::WriteHEXFileDir(const QString& DirStr) {
    // A failure to store is only reported; `PICHexFileDir` has already been set, so the dialog
    // still opens in this folder.
    if (!m_settings.store(QLatin1String(settings::HexFileDirKey), DirStr))
        line(QStringLiteral("Unable to store the folder in %1")
                 .arg(QDir::toNativeSeparators(m_settings.storePath())));
}

// ---- Program and Verify

bool FirmwareUpgrade::programRangeUsable() {
    // The connection must have reported a program range, and the image's program range must be
    // one; no connection counts as nothing reported.
    const MemoryRangeRec& range = image.ProgramRange();
    const bool reported =
        m_connection &&
        std::any_of(m_connection->reported.begin(), m_connection->reported.end(),
                    [](const MemoryRangeRec& r) { return r.MemoryRange == MemProgram; });
    if (!reported || range.MemoryRange != MemProgram) {
        line(text::NoProgramRange);
        return false;
    }
    // Equal start and end mean a range of length 0, as with start 0x800 and end 0x800.
    if (range.MemoryStart == range.MemoryEnd) {
        line(text::EmptyProgramRange);
        return false;
    }
    return true;
}

FileFit FirmwareUpgrade::fileFit() const {
    // Without a connection, the file is measured against no ranges at all.
    return CheckFileFit(image,
                        m_connection ? m_connection->reported : std::vector<MemoryRangeRec>{});
}

bool FirmwareUpgrade::fileFitsOrAccepted(SkippedBytes skipped) {
    const FileFit fit = fileFit();
    // Fits is accepted and NoProgramData is refused whatever `skipped` says; only SkipsBytes falls
    // through to the policy below.
    switch (fit.verdict()) {
    case FileFit::Verdict::Fits:
        return true;
    case FileFit::Verdict::NoProgramData:
        line(file_fit::refusedLine(fit, image.FileData));
        return false;
    case FileFit::Verdict::SkipsBytes:
        break;
    }
    // Program accepts at once. Ask asks with Cancel as the default. Refuse, and a cancelled
    // question, write the refused line; only the cancelled question also says that nothing was
    // erased.
    if (skipped == SkippedBytes::Program) return true;
    if (skipped == SkippedBytes::Ask &&
        m_prompts.askOkCancel(platform::Prompts::Kind::Confirmation, file_fit::skippedQuestion(fit),
                              platform::Prompts::Default::Cancel))
        return true;
    if (skipped == SkippedBytes::Ask) line(text::SkippedCancelled);
    line(file_fit::refusedLine(fit, image.FileData));
    return false;
}

void FirmwareUpgrade::programCommand(bool verify, SkippedBytes skipped) {
    if (!begin()) return;
    m_fileRefused = false;
    m_verifyPassed.reset();
    if (!m_hexImportGood) {
        line(text::SelectFileFirst);
        end(Command::Program, false);
        return;
    }
    if (!programRangeUsable()) {
        end(Command::Program, false);
        return;
    }
    if (!fileFitsOrAccepted(skipped)) {
        m_fileRefused = true;
        end(Command::Program, false);
        return;
    }
    // Progress reads 0 of 1 until the query reply that ends the erase arrives.
    emit progress(stage::Erasing, 0, 1);
    if (!bootloader.EraseDevice()) {
        end(Command::Program, false);
        return;
    }
    // The bootloader answers nothing while it erases: the reply to this query ends the erase.
    bootloader.SendQuery(bootloader.replyWait(periods::EraseReplyMs,
                                              QStringLiteral("the query that ends the erase")),
                         [this, verify](bool erased) {
                             if (erased)
                                 programErased(verify);
                             else
                                 end(Command::Program, false);
                         });
}

void FirmwareUpgrade::programErased(bool verify) {
    line(text::EraseComplete);
    emit progress(stage::Erasing, 1, 1);
    const MemoryRangeRec& range = image.ProgramRange();
    // Only the program range is written, using the image's bytes per word and per address and the
    // connection's packet size.
    bootloader.Program(range.MemoryStart, range.MemoryEnd, m_connection->packetSize,
                       image.ProgBytesPerWord, image.ProgBytesPerAddress,
                       [this, verify](bool programmed) {
                           if (!programmed) {
                               end(Command::Program, false);
                           } else {
                               line(text::ProgramComplete);
                               // Verify runs inside the same command, so `finished` is emitted
                               // once, with the verify's result.
                               if (verify)
                                   runVerify([this](bool ok) { end(Command::Program, ok); });
                               else
                                   end(Command::Program, true);
                           }
                       });
}

void FirmwareUpgrade::verifyCommand() {
    if (!begin()) return;
    // Cleared even when Verify is refused, so a refused Verify reads as not run.
    m_verifyPassed.reset();
    if (!m_hexImportGood) {
        line(text::NoFileSelected);
        end(Command::Verify, false);
        return;
    }
    if (!programRangeUsable()) {
        end(Command::Verify, false);
        return;
    }
    runVerify([this](bool ok) { end(Command::Verify, ok); });
}

void FirmwareUpgrade::runVerify(PICBootloader::Done done) {
    line(text::BeginningVerify);
    // Cleared so that a failed read leaves no earlier comparison behind.
    bootloader.LastComparison = {};
    const MemoryRangeRec& range = image.ProgramRange();
    // The read uses the connection's bytes per address, while Program uses the image's.
    bootloader.GetData(range.MemoryStart, range.MemoryEnd, m_connection->packetSize,
                       m_connection->bytesPerAddress, [this, done](bool read) {
                           if (!read) {
                               line(boot::VerifyFailedLine);
                               // A failed read counts as a failed verify, not as one that was not
                               // run.
                               m_verifyPassed = false;
                               return done(false);
                           }
                           // Stored before `done` runs, so verifyPassed() is already set when
                           // `finished` is emitted.
                           m_verifyPassed = bootloader.CompareBuffers();
                           done(*m_verifyPassed);
                       });
}

// ---- Device information and reset

void FirmwareUpgrade::deviceInfo() {
    if (!begin()) return;
    emit verticalScrollBarWanted();
    bootloader.SendQuery(
        bootloader.replyWait(periods::BootReplyMs, QStringLiteral("the device query")),
        [this](bool answered) {
            if (answered)
                for (const QString& text : boot::deviceInfoLines(bootloader.QueryReply))
                    line(text);
            // `finished` carries whether the query was answered; no line is written here when it
            // was not.
            end(Command::DeviceInfo, answered);
        });
}

void FirmwareUpgrade::extDeviceInfo() {
    if (!begin()) return;
    emit verticalScrollBarWanted();
    // The expired flag is cleared so that the extended query gets its full response wait.
    bootloader.setTimerPICExpired(false);
    bootloader.SendExtendedQuery(bootloader.responseTimerWait(), [this](bool answered) {
        if (!answered) {
            line(text::NoExtDeviceInfo);
        } else {
            for (const QString& text : boot::extDeviceInfoLines(bootloader.ExtQueryReply))
                line(text);
        }
        end(Command::ExtDeviceInfo, answered);
    });
}

bool FirmwareUpgrade::resetDevice() {
    if (!begin()) return false;
    // The reset is synchronous, so `finished` is emitted before this returns.
    return end(Command::Reset, bootloader.ResetDevice());
}
