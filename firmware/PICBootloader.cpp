#include "firmware/PICBootloader.h"

#include "core/Console.h"
#include "device/DeviceLink.h"
#include "firmware/MemoryImage.h"

#include <QCoreApplication>

static_assert(boot::MaxImageEnd == MemoryImage::MaxImageSize);

namespace {

namespace text {
constexpr const char* QueryFailed = "Bootloader Query failed!";
constexpr const char* ExtQueryFailed = "Bootloader Extended Query Failed1";
constexpr const char* Erasing = "Erase Device...Please be patient";
constexpr const char* EraseFailed = "Device Erase Failed";
constexpr const char* Resetting = "Reset Device...";
constexpr const char* ResetFailed = "Device Reset Failed!";
constexpr const char* Programming = "Program Device...Please be patient";
constexpr const char* GetDataFailed = "Get Data Failed";
constexpr const char* Downloaded = "Downloaded PIC Data";
constexpr const char* VerifyPassed = "Verify passed!";
constexpr const char* Gone = "The bootloader has gone away; the operation stopped.";
constexpr const char* Stopped = "The operation stopped: the upgrade window was closed.";
} // namespace text

namespace stage {
constexpr const char* Programming = "Programming";
constexpr const char* Reading = "Verifying";
} // namespace stage

constexpr int ReadReplyMs = periods::BootReplyMs;

} // namespace

PICBootloader::PICBootloader(DeviceLink& link, MemoryImage& image, Console& console, Timing timing,
                             QObject* parent)
    : QObject(parent), m_link(link), m_image(image), m_console(console), m_timing(timing) {
    m_timerPICResponse.setInterval(m_timing.replyMs(periods::PICResponseMs));
    connect(&m_timerPICResponse, &QTimer::timeout, this, [this] { setTimerPICExpired(true); });
}

void PICBootloader::line(const QString& text) {
    m_console.append(text);
}

// ---- Receive path

void PICBootloader::GetHIDPacket(const QByteArray& RxPacketQ) {
    if (RxPacketQ.isEmpty()) return;
    const QByteArray report =
        RxPacketQ.left(boot::ReportSize).leftJustified(boot::ReportSize, '\0');
    switch (quint8(report[0])) {
    case boot::bootQuery: {
        QueryReply = report;
        const boot::QueryFields fields = boot::readQueryReply(report);
        for (int k = 0; k < boot::RegionCount; ++k) {
            const boot::MemoryRegion& region = fields.regions[k];
            if (region.type < MemProgram || region.type > MemOther) continue;
            const QString problem = boot::regionProblem(region);
            if (!problem.isEmpty()) {
                line(QStringLiteral("Memory region %1 of the bootloader is not used: %2")
                         .arg(k)
                         .arg(problem));
                continue;
            }
            m_image.SetMemoryRange(region.type, region.start, region.length);
        }
        m_image.DeviceData.PICFamily = ftPIC18;
        PICResponseReceived = true;
        break;
    }
    case boot::bootGetData:
        GetDataReply = report;
        PICResponseReceived = true;
        break;
    case boot::bootExtQuery:
        ExtQueryReply = report;
        PICResponseReceived = true;
        break;
    default:
        break;
    }
}

// ---- Response timer

void PICBootloader::setTimerPICExpired(bool expired) {
    m_timerPICExpired = expired;
    if (expired) {
        m_timerPICResponse.stop();
        return;
    }
    if (!m_timerPICResponse.isActive()) m_timerPICResponse.start();
    PICResponseReceived = false;
}

// ---- Senders

bool PICBootloader::bootloaderPresent() const {
    return m_link.BootloaderDevice != nullptr;
}

bool PICBootloader::writeReport(const QByteArray& report) {
    m_link.WriteTarget = m_link.BootloaderDevice;
    return m_link.WriteHIDReport(report, 0);
}

bool PICBootloader::SendQuery() {
    const bool written = writeReport(boot::commandReport(boot::bootQuery));
    if (!written) line(text::QueryFailed);
    return written;
}

bool PICBootloader::SendExtendedQuery() {
    const bool written = writeReport(boot::commandReport(boot::bootExtQuery));
    if (!written) line(text::ExtQueryFailed);
    return written;
}

bool PICBootloader::EraseDevice() {
    line(text::Erasing);
    const bool written = writeReport(boot::commandReport(boot::bootErase));
    if (!written) line(text::EraseFailed);
    return written;
}

bool PICBootloader::ResetDevice() {
    line(text::Resetting);
    const bool written = writeReport(boot::commandReport(boot::bootReset));
    if (!written) line(text::ResetFailed);
    return written;
}

// ---- Waits

bool PICBootloader::WaitForPICResponse() {
    DeviceLink::waitUntil([this] {
        return PICResponseReceived || m_timerPICExpired || m_stopped || !bootloaderPresent();
    });
    return PICResponseReceived;
}

bool PICBootloader::waitForReply(int documentedMs, const QString& awaited) {
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [&timedOut] { timedOut = true; });
    deadline.start(m_timing.replyMs(documentedMs));
    DeviceLink::waitUntil(
        [&] { return PICResponseReceived || timedOut || m_stopped || !bootloaderPresent(); });
    if (PICResponseReceived) return true;
    if (timedOut)
        line(QStringLiteral("No answer from the bootloader to %1 within %2 s.")
                 .arg(awaited)
                 .arg(documentedMs / 1000));
    else
        mayGoOn();
    return false;
}

bool PICBootloader::mayGoOn() {
    // A bootloader that went away also closes the window: the cause is named, not the effect.
    if (!bootloaderPresent()) {
        line(text::Gone);
        return false;
    }
    if (m_stopped) {
        line(text::Stopped);
        return false;
    }
    return true;
}

// ---- Programming

bool PICBootloader::Program(quint32 StartAddress, quint32 EndAddress, int PacketSize,
                            int BytesPerWord, int BytesPerAddress) {
    line(text::Programming);
    const ProgramDataType& image = m_image.ProgramBuffer;
    boot::ProgramSequence sequence(
        {StartAddress, EndAddress, PacketSize, BytesPerWord, BytesPerAddress},
        [&image](quint32 address) {
            // Beyond the image nothing was imported: erased flash.
            return address < image.size() ? image[address] : quint8(0xFF);
        });
    if (!sequence.problem().isEmpty()) {
        line(QStringLiteral("Nothing was programmed: %1.").arg(sequence.problem()));
        return false;
    }
    const int total = sequence.packetCount();
    emit progress(stage::Programming, 0, total);
    boot::ProgramSequence::Step step;
    while (sequence.next(step)) {
        if (!step.report.isEmpty() && !writeReport(step.report)) {
            const bool data = quint8(step.report[0]) == boot::bootProgram;
            line(QStringLiteral("%1 at address %2 failed; programming stopped.")
                     .arg(data ? QStringLiteral("Writing the packet")
                               : QStringLiteral("Ending the programmed run"),
                          boot::hex(step.address, 8)));
            return false;
        }
        emit progress(stage::Programming, sequence.packetsDone(), total);
        // Keeps the window painting and notices an unplug; the writes themselves set the pace.
        QCoreApplication::processEvents();
        if (!mayGoOn()) return false;
    }
    return true;
}

// ---- Reading back and comparing

bool PICBootloader::GetData(quint32 StartAddress, quint32 EndAddress, int PacketSize,
                            int BytesPerAddress) {
    if (!m_image.SizeReadBackBuffer()) {
        line(QStringLiteral("Nothing was read: the program range is too large for an image."));
        return false;
    }
    if (EndAddress < StartAddress) return true;
    const int packetSize = boot::usablePacketSize(quint8(std::clamp(PacketSize, 0, 255)));
    if (packetSize == 0 || BytesPerAddress <= 0) {
        line(QStringLiteral("Nothing was read: the bootloader reported a packet size of %1 and "
                            "%2 bytes per address.")
                 .arg(PacketSize)
                 .arg(BytesPerAddress));
        return false;
    }

    ProgramDataType& readBack = m_image.ReadBackBuffer;
    const int total = boot::readPacketCount(StartAddress, EndAddress, packetSize, BytesPerAddress);
    int done = 0;
    emit progress(stage::Reading, done, total);
    quint64 address = StartAddress;
    while (address < EndAddress) {
        const quint64 remaining = (EndAddress - address) * quint64(BytesPerAddress);
        const int count = remaining < quint64(packetSize) ? int(remaining) : packetSize;
        PICResponseReceived = false;
        if (!writeReport(boot::commandReport(boot::bootGetData, quint32(address), quint8(count)))) {
            line(text::GetDataFailed);
            return false;
        }
        if (!waitForReply(ReadReplyMs,
                          QStringLiteral("the read at address %1").arg(boot::hex(address, 8))))
            return false;

        const QByteArray bytes = boot::getDataBytes(GetDataReply);
        const int advance = int(bytes.size()) / BytesPerAddress;
        if (advance == 0) {
            line(QStringLiteral("The bootloader returned %1 bytes for address %2; reading stopped.")
                     .arg(bytes.size())
                     .arg(boot::hex(quint32(address), 8)));
            return false;
        }
        for (int i = 0; i < bytes.size(); ++i)
            if (address + i < readBack.size()) readBack[address + i] = quint8(bytes[i]);
        address += advance;
        emit progress(stage::Reading, ++done, std::max(total, done));
    }
    line(text::Downloaded);
    return true;
}

bool PICBootloader::CompareBuffers() {
    const MemoryRangeRec& range = m_image.ProgramRange();
    const ProgramDataType& image = m_image.ProgramBuffer;
    const ProgramDataType& readBack = m_image.ReadBackBuffer;
    quint64 differing = 0;
    quint32 first = 0;
    for (quint64 i = range.MemoryStart; i < range.MemoryEnd; ++i) {
        const quint8 expected = i < image.size() ? image[i] : quint8(0xFF);
        const int actual = i < readBack.size() ? readBack[i] : -1;
        if (actual == expected) continue;
        if (differing++ == 0) first = quint32(i);
    }
    if (differing == 0) {
        line(text::VerifyPassed);
        return true;
    }
    line(boot::VerifyFailedLine);
    line(QStringLiteral("Bytes that differ: %1; the first at address %2.")
             .arg(differing)
             .arg(boot::hex(first, 8)));
    return false;
}
