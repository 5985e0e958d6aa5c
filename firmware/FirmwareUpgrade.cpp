#include "firmware/FirmwareUpgrade.h"

#include "core/Prompts.h"
#include "core/Settings.h"
#include "device/DeviceLink.h"
#include "firmware/HexImport.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
constexpr const char* OpenTitle = "New HEX File";
constexpr const char* OpenFilter = "HEX Files (*.HEX *.hex)";
} // namespace text

namespace stage {
constexpr const char* Erasing = "Erasing";
}

} // namespace

FirmwareUpgrade::FirmwareUpgrade(DeviceLink& link, platform::Prompts& prompts, QString programDir,
                                 Timing timing, QObject* parent)
    : QObject(parent), bootloader(link, image, memoUpgradeConsole, timing), m_link(link),
      m_prompts(prompts), m_programDir(std::move(programDir)) {
    connect(&link, &DeviceLink::bootPacketReceived, &bootloader, &PICBootloader::GetHIDPacket);
    connect(&bootloader, &PICBootloader::progress, this, &FirmwareUpgrade::progress);
}

void FirmwareUpgrade::setHexImportGood(bool good) {
    m_hexImportGood = good;
    setVerifyPicture(good ? VerifyReadyPicture : VerifyNoFilePicture);
}

void FirmwareUpgrade::setVerifyPicture(int picture) {
    m_verifyPicture = picture;
    emit verifyPictureChanged(picture);
}

bool FirmwareUpgrade::begin() {
    if (m_busy) {
        line(text::Busy);
        return false;
    }
    m_busy = true;
    bootloader.clearStop();
    emit busyChanged(true);
    return true;
}

bool FirmwareUpgrade::end(Command command, bool ok) {
    m_busy = false;
    emit busyChanged(false);
    emit finished(command, ok);
    return ok;
}

// ---- Hand-over

bool FirmwareUpgrade::requestUpdateMode() {
    if (!m_prompts.askOkCancel(platform::Prompts::Kind::Confirmation, text::UpdateModeQuestion))
        return false;
    return m_link.SendToActiveDevice(cmdBootloaderMode, QByteArray(1, '\0'));
}

void FirmwareUpgrade::windowCreated(const QString& hexFileDir) {
    PICHexFileName.clear();
    PICHexFileDir = hexFileDir;
    image.ClearMemoryRanges();
}

void FirmwareUpgrade::windowClosed() {
    bootloader.stop();
    bootloader.setTimerPICExpired(true);
}

// ---- Connection

bool FirmwareUpgrade::connectOnShow() {
    if (!begin()) return false;
    image.ResetAddressParameters();
    memoUpgradeConsole.clear();

    bootloader.setTimerPICExpired(false);
    bootloader.SendQuery();
    bool answered = bootloader.WaitForPICResponse();
    if (answered) {
        // The timer keeps running: this wait has what is left of its second.
        bootloader.setTimerPICExpired(false);
        bootloader.SendExtendedQuery();
        answered = bootloader.WaitForPICResponse();
    }
    if (!answered) {
        line(text::ConnectionFailed);
        return end(Command::Connect, false);
    }

    const boot::MemoryRegion first = boot::readQueryReply(bootloader.QueryReply).regions[0];
    if (!image.SizeBuffers(first.start, first.length)) {
        line(image.SizeRefusedLine(first.start, first.length));
        line(text::ConnectionFailed);
        return end(Command::Connect, false);
    }
    setHexImportGood(false);
    line(text::Connected);
    return end(Command::Connect, true);
}

// ---- Open

QString FirmwareUpgrade::openDialogFolder() const {
    return PICHexFileDir.isEmpty() ? m_programDir : PICHexFileDir;
}

bool FirmwareUpgrade::open() {
    if (m_busy) {
        line(text::Busy);
        return false;
    }
    return openHexFile(
        m_prompts.getOpenFileName(text::OpenTitle, openDialogFolder(), text::OpenFilter));
}

bool FirmwareUpgrade::openHexFile(const QString& path) {
    if (!begin()) return false;
    if (path.isEmpty()) {
        line(text::NoFileSelected);
        setHexImportGood(false);
        return end(Command::Open, false);
    }
    PICHexFileName = path;
    PICHexFileDir = QDir::toNativeSeparators(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    WriteHEXFileDir(PICHexFileDir);

    QFile HexFile(path);
    if (!HexFile.open(QIODevice::ReadOnly)) {
        m_prompts.showMessage(platform::Prompts::Kind::Error,
                              QStringLiteral("Unable to open the HEX file %1: %2")
                                  .arg(QDir::toNativeSeparators(path), HexFile.errorString()));
        return end(Command::Open, false);
    }
    const HexImportResult result =
        ImportHexFile(HexFile, image, [this](const QString& text) { line(text); });
    setHexImportGood(result.good());
    setVerifyPicture(VerifyReadyPicture);
    if (result.outcome == HexImportOutcome::RunTimeError)
        m_prompts.showMessage(platform::Prompts::Kind::Error, result.runTimeError);
    return end(Command::Open, result.good());
}

void FirmwareUpgrade::WriteHEXFileDir(const QString& DirStr) {
    platform::IniFile settingsFile(QDir(m_programDir).filePath(settings::FileName));
    settingsFile.WriteString(settings::Section, settings::HexFileDirKey, DirStr);
    if (!settingsFile.save())
        line(QStringLiteral("Unable to store the folder in %1").arg(settingsFile.path()));
}

// ---- Program and Verify

bool FirmwareUpgrade::programCommand(bool verify) {
    if (!begin()) return false;
    if (!m_hexImportGood) {
        line(text::SelectFileFirst);
        return end(Command::Program, false);
    }
    emit progress(stage::Erasing, 0, 1);
    if (!bootloader.EraseDevice()) return end(Command::Program, false);
    // The bootloader answers nothing while it erases: the reply to this query ends the erase.
    bootloader.PICResponseReceived = false;
    if (!bootloader.SendQuery() ||
        !bootloader.waitForReply(periods::EraseReplyMs,
                                 QStringLiteral("the query that ends the erase")))
        return end(Command::Program, false);
    line(text::EraseComplete);
    emit progress(stage::Erasing, 1, 1);

    const MemoryRangeRec& range = image.ProgramRange();
    if (range.MemoryRange != MemProgram) {
        line(text::NoProgramRange);
        return end(Command::Program, false);
    }
    const int packetSize = boot::readQueryReply(bootloader.QueryReply).packetSize;
    if (!bootloader.Program(range.MemoryStart, range.MemoryEnd, packetSize, image.ProgBytesPerWord,
                            image.ProgBytesPerAddress))
        return end(Command::Program, false);
    line(text::ProgramComplete);
    return end(Command::Program, !verify || runVerify());
}

bool FirmwareUpgrade::verifyCommand() {
    if (!begin()) return false;
    if (!m_hexImportGood) {
        line(text::NoFileSelected);
        return end(Command::Verify, false);
    }
    return end(Command::Verify, runVerify());
}

bool FirmwareUpgrade::runVerify() {
    line(text::BeginningVerify);
    const MemoryRangeRec& range = image.ProgramRange();
    const boot::QueryFields query = boot::readQueryReply(bootloader.QueryReply);
    if (!bootloader.GetData(range.MemoryStart, range.MemoryEnd, query.packetSize,
                            query.bytesPerAddress)) {
        line(boot::VerifyFailedLine);
        return false;
    }
    return bootloader.CompareBuffers();
}

// ---- Device information and reset

bool FirmwareUpgrade::deviceInfo() {
    if (!begin()) return false;
    emit verticalScrollBarWanted();
    bootloader.PICResponseReceived = false;
    if (!bootloader.SendQuery() ||
        !bootloader.waitForReply(periods::BootReplyMs, QStringLiteral("the device query")))
        return end(Command::DeviceInfo, false);
    for (const QString& text : boot::deviceInfoLines(bootloader.QueryReply))
        line(text);
    return end(Command::DeviceInfo, true);
}

bool FirmwareUpgrade::extDeviceInfo() {
    if (!begin()) return false;
    emit verticalScrollBarWanted();
    bootloader.setTimerPICExpired(false);
    bootloader.SendExtendedQuery();
    if (!bootloader.WaitForPICResponse()) {
        line(text::NoExtDeviceInfo);
        return end(Command::ExtDeviceInfo, false);
    }
    for (const QString& text : boot::extDeviceInfoLines(bootloader.ExtQueryReply))
        line(text);
    return end(Command::ExtDeviceInfo, true);
}

bool FirmwareUpgrade::resetDevice() {
    if (!begin()) return false;
    return end(Command::Reset, bootloader.ResetDevice());
}
