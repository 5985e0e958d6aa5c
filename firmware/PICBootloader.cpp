/*
 * Drives the bootloader through a BootExchange: queries, erase and reset, programming from the
 * image, reading the device back, and comparing. Operations are asynchronous. A running program or
 * read lives in m_programming or m_reading until it ends. m_operation is bumped when each one
 * starts and ends, so a step reached after a progress slot or a queued call sees that its
 * operation was stopped or replaced, and then returns. Each result and each failure goes to the
 * console as one line. The last reply, read failure and comparison are kept in public fields.
 */
#include "firmware/PICBootloader.h"

#include "core/Console.h"
#include "device/DeviceLink.h"
#include "firmware/MemoryImage.h"

// Keeps the largest readable end in step with the largest image the MemoryImage will allocate.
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

} // namespace

struct PICBootloader::Programming {
    boot::ProgramSequence sequence;
    Done done;
};

// State of one read stage. address counts device addresses and moves forward by the bytes received
// divided by bytesPerAddress.
struct PICBootloader::Reading {
    ReadPlan plan;
    quint64 address = 0;
    int done = 0;  // packets, counted on from plan.doneBefore
    int total = 0; // packets of the whole stage
    ReadSink sink;
    std::function<void(ReadEnd)> finished;
};

PICBootloader::PICBootloader(DeviceLink& link, MemoryImage& image, Console& console, Timing timing,
                             QObject* parent)
    : QObject(parent), m_image(image), m_console(console), m_timing(timing),
      m_exchange(link, timing) {
    // The interval comes from the documented response period scaled by m_timing. When it fires,
    // the timer is stopped and marked expired.
    m_timerPICResponse.setInterval(m_timing.replyMs(periods::PICResponseMs));
    // Precise: what is left of its second becomes the time-out of the requests it covers.
    m_timerPICResponse.setTimerType(Qt::PreciseTimer);
    connect(&m_timerPICResponse, &QTimer::timeout, this, [this] { setTimerPICExpired(true); });
    connect(&m_exchange, &BootExchange::strayReply, this, &PICBootloader::strayReply);
    // The exchange, made first, has ended any request in flight by now.
    connect(&link, &DeviceLink::bootloaderRemoved, this, [this] { endRunning(text::Gone); });
}

PICBootloader::~PICBootloader() = default;

void PICBootloader::line(const QString& text) {
    m_console.append(text);
}

void PICBootloader::strayReply(const QByteArray& report) {
    // An empty report carries no code and is dropped. A GetData reply also names the address it
    // answered.
    if (report.isEmpty()) return;
    const quint8 code = quint8(report[0]);
    QString what = QStringLiteral("code %1").arg(boot::hex(code, 2));
    if (code == boot::bootGetData)
        what +=
            QStringLiteral(", address %1").arg(boot::hex(BootExchange::replyAddress(report), 8));
    line(QStringLiteral("Stray bootloader reply ignored (%1).").arg(what));
}

// ---- Response timer

void PICBootloader::setTimerPICExpired(bool expired) {
    m_timerPICExpired = expired;
    if (expired) {
        m_timerPICResponse.stop();
        return;
    }
    // A running timer is left alone, so marking it "not expired" again does not restart its
    // second.
    if (!m_timerPICResponse.isActive()) m_timerPICResponse.start();
}

PICBootloader::Wait PICBootloader::responseTimerWait() const {
    // QTimer gives -1 when inactive and 0 when overdue, so at least 1 ms is used. An empty awaited
    // text also keeps a time-out from writing a console line.
    return {std::max(1, m_timerPICResponse.remainingTime()), QString(), periods::PICResponseMs};
}

PICBootloader::Wait PICBootloader::replyWait(int documentedMs, const QString& awaited) const {
    // The time-out is scaled by m_timing, while documentedMs is kept for the console message,
    // which states it in whole seconds.
    return {m_timing.replyMs(documentedMs), awaited, documentedMs};
}

// ---- Requests

void PICBootloader::ask(const QByteArray& report, std::optional<quint32> address,
                        const char* writeFailed, const Wait& wait,
                        std::function<void(bool ok, const QByteArray& reply)> then) {
    BootExchange::Request request;
    request.report = report;
    // The reply is matched by the command code in the report's first byte and, for reads, by the
    // address.
    request.replyCode = quint8(report[0]);
    request.address = address;
    request.timeoutMs = wait.timeoutMs;
    request.done = [this, writeFailed, wait, then = std::move(then)](BootExchange::Outcome outcome,
                                                                     const QByteArray& reply) {
        switch (outcome) {
        case BootExchange::Outcome::Replied:
            break;
        case BootExchange::Outcome::TimedOut:
            // Integer division: a documented 3000 ms is reported as 3 s, and 2500 ms as 2 s.
            if (!wait.awaited.isEmpty())
                line(QStringLiteral("No answer from the bootloader to %1 within %2 s.")
                         .arg(wait.awaited)
                         .arg(wait.documentedMs / 1000));
            break;
        case BootExchange::Outcome::WriteFailed:
            line(writeFailed);
            break;
        case BootExchange::Outcome::Gone:
            line(text::Gone);
            break;
        case BootExchange::Outcome::Cancelled:
            line(text::Stopped);
            break;
        }
        // Each outcome except a timeout with no awaited text has written its line by now. The
        // caller only learns whether a reply came.
        then(outcome == BootExchange::Outcome::Replied, reply);
    };
    m_exchange.request(std::move(request));
}

void PICBootloader::SendQuery(const Wait& wait, Done done) {
    ask(boot::commandReport(boot::bootQuery), std::nullopt, text::QueryFailed, wait,
        [this, done = std::move(done)](bool ok, const QByteArray& reply) {
            // A failed query keeps the previous QueryReply.
            if (ok) QueryReply = reply;
            done(ok);
        });
}

void PICBootloader::SendExtendedQuery(const Wait& wait, Done done) {
    ask(boot::commandReport(boot::bootExtQuery), std::nullopt, text::ExtQueryFailed, wait,
        [this, done = std::move(done)](bool ok, const QByteArray& reply) {
            if (ok) ExtQueryReply = reply;
            done(ok);
        });
}

std::vector<MemoryRangeRec> PICBootloader::TakeMemoryRanges(const QByteArray& queryReply) {
    std::vector<MemoryRangeRec> stored;
    const boot::QueryFields fields = boot::readQueryReply(queryReply);
    // Regions of type 0 or above 5 are skipped without a line. Regions with a problem are reported
    // by their index in the reply.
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
        // A refused region (end past 4 GiB) is skipped silently. Each stored region is copied at
        // that moment, so two regions of one type both appear in the list, although the image
        // keeps only the later one.
        if (m_image.SetMemoryRange(region.type, region.start, region.length))
            stored.push_back(m_image.DeviceData.MemoryRanges[region.type]);
    }
    // The family is set to PIC18 whatever the reply says.
    m_image.DeviceData.PICFamily = ftPIC18;
    return stored;
}

// ---- Commands without a reply

bool PICBootloader::EraseDevice() {
    line(text::Erasing);
    // Only the write of the report is checked. No reply is awaited, so true does not mean the
    // erase has finished.
    const bool written = m_exchange.send(boot::commandReport(boot::bootErase));
    if (!written) line(text::EraseFailed);
    return written;
}

bool PICBootloader::ResetDevice() {
    line(text::Resetting);
    const bool written = m_exchange.send(boot::commandReport(boot::bootReset));
    if (!written) line(text::ResetFailed);
    return written;
}

void PICBootloader::stop() {
    // A request in flight ends through its completion, and the operation waiting for it with it.
    m_exchange.cancelAll();
    // When a read's request is cancelled, its completion writes the line and ends the read.
    // endRunning then finds nothing running and writes no second line.
    endRunning(text::Stopped);
}

void PICBootloader::endRunning(const char* why) {
    // Does nothing when idle. A running program is ended before a read is considered.
    if (!m_programming && !m_reading) return;
    line(why);
    if (m_programming)
        endProgramming(false);
    else
        endReading(ReadEnd::Failed);
}

// ---- Programming

void PICBootloader::Program(quint32 StartAddress, quint32 EndAddress, int PacketSize,
                            int BytesPerWord, int BytesPerAddress, Done done) {
    line(text::Programming);
    const ProgramDataType& image = m_image.ProgramBuffer;
    // The byte source refers to ProgramBuffer itself, so the buffer must not be resized while the
    // programming runs.
    auto programming = std::make_unique<Programming>(Programming{
        boot::ProgramSequence({StartAddress, EndAddress, PacketSize, BytesPerWord, BytesPerAddress},
                              [&image](quint32 address) {
                                  // Beyond the image nothing was imported: erased flash.
                                  return address < image.size() ? image[address] : quint8(0xFF);
                              }),
        std::move(done)});
    // A plan the sequence rejects ends at once through done. Nothing is stored and no progress is
    // emitted.
    if (!programming->sequence.problem().isEmpty()) {
        line(QStringLiteral("Nothing was programmed: %1.").arg(programming->sequence.problem()));
        programming->done(false);
        return;
    }
    m_programming = std::move(programming);
    const quint64 operation = ++m_operation;
    emit progress(boot_stage::Programming, 0, m_programming->sequence.packetCount());
    // A progress slot may have stopped this run or started another one; either case changes
    // m_operation or clears m_programming.
    if (operation == m_operation && m_programming) programStep();
}

// Writes the reports of the packets up to the next one that holds data, then lets the event
// loop run before the one after it.
void PICBootloader::programStep() {
    const quint64 operation = m_operation;
    boot::ProgramSequence& sequence = m_programming->sequence;
    boot::ProgramSequence::Step step;
    // Steps with an empty report send nothing and are passed over within this call.
    while (sequence.next(step)) {
        if (!step.report.isEmpty() && !m_exchange.send(step.report)) {
            // The first byte of the report tells a data packet from the report that closes a
            // programmed run.
            const bool data = quint8(step.report[0]) == boot::bootProgram;
            line(QStringLiteral("%1 at address %2 failed; programming stopped.")
                     .arg(data ? QStringLiteral("Writing the packet")
                               : QStringLiteral("Ending the programmed run"),
                          boot::hex(step.address, 8)));
            endProgramming(false);
            return;
        }
        // The final step emits no progress of its own; endProgramming reports the end through
        // done.
        if (!step.final)
            emit progress(boot_stage::Programming, sequence.packetsDone(), sequence.packetCount());
        if (operation != m_operation || !m_programming) return; // stopped from a progress slot
        if (!step.report.isEmpty()) {
            // Posted: whatever the write made known (an unplug) is handled before the next.
            QMetaObject::invokeMethod(
                this,
                [this, operation] {
                    if (operation == m_operation && m_programming) programStep();
                },
                Qt::QueuedConnection);
            return;
        }
    }
    // next returned false: every report has been written.
    endProgramming(true);
}

void PICBootloader::endProgramming(bool ok) {
    // Bumping m_operation makes any queued programStep find its operation stale.
    ++m_operation;
    // The state is moved out before done runs, so done may start a new operation while this one is
    // still alive until the function returns.
    const std::unique_ptr<Programming> ended = std::move(m_programming);
    ended->done(ok);
}

void PICBootloader::endReading(ReadEnd end) {
    // Every way a read fails has just written its line.
    if (end == ReadEnd::Failed)
        LastReadFailure = m_console.lines().isEmpty() ? QString() : m_console.lines().constLast();
    ++m_operation;
    const std::unique_ptr<Reading> ended = std::move(m_reading);
    ended->finished(end);
}

// ---- Reading back and comparing

void PICBootloader::GetData(quint32 StartAddress, quint32 EndAddress, int PacketSize,
                            int BytesPerAddress, Done done) {
    // The read-back buffer is grown first, so the whole program range has a place before any reply
    // arrives.
    if (!m_image.SizeReadBackBuffer()) {
        line(QStringLiteral("Nothing was read: the program range is too large for an image."));
        done(false);
        return;
    }
    // An empty span succeeds without a request. An equal start and end goes on, and ReadRange also
    // finishes it at once.
    if (EndAddress < StartAddress) {
        done(true);
        return;
    }
    ReadPlan plan;
    plan.start = StartAddress;
    plan.end = EndAddress;
    plan.packetSize = PacketSize;
    plan.bytesPerAddress = BytesPerAddress;
    ProgramDataType& readBack = m_image.ReadBackBuffer;
    ReadRange(
        plan,
        [&readBack](quint32 address, const QByteArray& bytes) {
            // Bytes that would land past the buffer's end are dropped.
            for (int i = 0; i < bytes.size(); ++i)
                if (quint64(address) + i < readBack.size())
                    readBack[address + i] = quint8(bytes[i]);
        },
        [this, done = std::move(done)](ReadEnd end) {
            if (end == ReadEnd::Read) line(text::Downloaded);
            done(end == ReadEnd::Read);
        });
}

void PICBootloader::ReadRange(const ReadPlan& plan, ReadSink sink,
                              std::function<void(ReadEnd)> done) {
    // The packet size is clamped to 0..255 first, so the request's quint8 count field holds it.
    const int packetSize = boot::usablePacketSize(quint8(std::clamp(plan.packetSize, 0, 255)));
    if (packetSize == 0 || plan.bytesPerAddress <= 0) {
        // This failure is set directly because no Reading exists yet for endReading to end.
        LastReadFailure = QStringLiteral("Nothing was read: the bootloader reported a packet "
                                         "size of %1 and %2 bytes per address.")
                              .arg(plan.packetSize)
                              .arg(plan.bytesPerAddress);
        line(LastReadFailure);
        done(ReadEnd::Failed);
        return;
    }
    // Nothing to read: succeeds without a progress signal.
    if (plan.end <= plan.start) {
        done(ReadEnd::Read);
        return;
    }
    const int own = boot::readPacketCount(plan.start, plan.end, packetSize, plan.bytesPerAddress);
    ReadPlan used = plan;
    used.packetSize = packetSize;
    m_reading = std::make_unique<Reading>(Reading{used, plan.start, plan.doneBefore,
                                                  plan.total > 0 ? plan.total : own,
                                                  std::move(sink), std::move(done)});
    const quint64 operation = ++m_operation;
    emit progress(plan.stage, m_reading->done, m_reading->total);
    if (operation == m_operation && m_reading) readNext();
}

void PICBootloader::readNext() {
    Reading& reading = *m_reading;
    const ReadPlan& plan = reading.plan;
    if (reading.address >= plan.end) return endReading(ReadEnd::Read);
    // Example: end 0x1000, at 0xFF0, 2 bytes per address and packets of 56 bytes. Remaining is 16
    // * 2 = 32, which is below 56, so 32 bytes are asked for.
    const quint64 remaining = (plan.end - reading.address) * quint64(plan.bytesPerAddress);
    const int count = remaining < quint64(plan.packetSize) ? int(remaining) : plan.packetSize;
    const quint32 address = quint32(reading.address);
    ask(boot::commandReport(boot::bootGetData, address, quint8(count)), address,
        text::GetDataFailed,
        replyWait(periods::BootReplyMs,
                  QStringLiteral("the read at address %1").arg(boot::hex(address, 8))),
        [this, count, address](bool ok, const QByteArray& reply) {
            // A stop cancels the request, so a successful reply still finds m_reading set.
            if (!ok) return endReading(ReadEnd::Failed);
            GetDataReply = reply;
            // More than asked for is not taken.
            const QByteArray bytes = boot::getDataBytes(reply).left(count);
            Reading& reading = *m_reading;
            // A trailing part of one address is dropped (bytes.left below) and asked for again
            // with the next request.
            const int advance = int(bytes.size()) / reading.plan.bytesPerAddress;
            if (advance == 0) {
                // A refusal at the very first address of a plan that allows it ends as Declined
                // rather than as a failure.
                if (reading.plan.mayDecline && address == reading.plan.start)
                    return endReading(ReadEnd::Declined);
                line(QStringLiteral(
                         "The bootloader returned %1 bytes for address %2; reading stopped.")
                         .arg(bytes.size())
                         .arg(boot::hex(address, 8)));
                return endReading(ReadEnd::Failed);
            }
            reading.sink(address, bytes.left(advance * reading.plan.bytesPerAddress));
            reading.address += advance;
            ++reading.done;
            const quint64 operation = m_operation;
            // Short replies can need more packets than planned, so the total is raised to keep
            // done at or below it.
            emit progress(reading.plan.stage, reading.done, std::max(reading.total, reading.done));
            if (operation == m_operation && m_reading) readNext(); // else stopped from a slot
        });
}

bool PICBootloader::CompareBuffers() {
    const MemoryRangeRec& range = m_image.ProgramRange();
    const ProgramDataType& image = m_image.ProgramBuffer;
    const ProgramDataType& readBack = m_image.ReadBackBuffer;
    Comparison comparison;
    // The program range's addresses are used as indexes into both buffers.
    for (quint64 i = range.MemoryStart; i < range.MemoryEnd; ++i) {
        const quint8 expected = i < image.size() ? image[i] : quint8(0xFF);
        // A position past the read-back buffer gives -1, which never equals a byte, so it counts
        // as a difference.
        const int actual = i < readBack.size() ? readBack[i] : -1;
        if (actual == expected) continue;
        // All differences are counted, but only the first one's address and bytes are kept.
        if (comparison.differing++ == 0) {
            comparison.first = quint32(i);
            comparison.fileByte = expected;
            comparison.boardByte = actual;
        }
    }
    // Stored on success as well, so a pass also replaces an earlier failure's details.
    LastComparison = comparison;
    if (comparison.differing == 0) {
        line(text::VerifyPassed);
        return true;
    }
    line(boot::VerifyFailedLine);
    line(comparison.differenceLine());
    return false;
}

QString PICBootloader::Comparison::differenceLine() const {
    // A board byte of -1 (nothing read there) is shown as "--".
    return QStringLiteral("Bytes that differ: %1; the first at address %2 (file %3, board %4).")
        .arg(differing)
        .arg(boot::hex(first, 8), boot::hex(fileByte, 2),
             boardByte < 0 ? QStringLiteral("--") : boot::hex(quint32(boardByte), 2));
}
