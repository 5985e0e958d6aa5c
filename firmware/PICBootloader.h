#pragma once

#include "core/Timing.h"
#include "device/BootExchange.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/MemoryImage.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// The stages PICBootloader's progress names. Each counts packets over the program range.
namespace boot_stage {
constexpr const char* Programming = "Programming";
constexpr const char* Reading = "Verifying";
// Reading the board into a file: every region read, packets over all of them.
constexpr const char* ReadingBoard = "Reading";
} // namespace boot_stage

class Console;
class DeviceLink;

namespace boot {
// The console line of a verify that did not pass, whether the read or the compare failed.
constexpr const char* VerifyFailedLine = "Verify failed!";
} // namespace boot

// The bootloader protocol over the link's bootloader exchange: query, extended query, erase,
// program, read back, compare and reset. Lines go to the upgrade console. Nothing waits: a
// request is written and the call returns; its reply, its time-out, the bootloader going away
// or stop() ends it, and its completion runs from the event loop (or at once when the report
// cannot be written). Each completion runs exactly once.
class PICBootloader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool ok)>;

    PICBootloader(DeviceLink& link, MemoryImage& image, Console& console, Timing timing,
                  QObject* parent = nullptr);
    ~PICBootloader() override;

    BootExchange& exchange() { return m_exchange; }

    // ---- Replies: the last answer to each kind of request, kept whole (64 bytes).
    QByteArray QueryReply;
    QByteArray ExtQueryReply;
    QByteArray GetDataReply;

    // ---- The response timer (timerPICResponse, 1000 ms): the second within which the
    // connection's queries and the extended device information must be answered. Writing false
    // starts it unless it runs already (a running timer keeps counting from its start); writing
    // true stops it. Its tick writes true.
    bool TimerPICExpired() const { return m_timerPICExpired; }
    void setTimerPICExpired(bool expired);
    const QTimer& timerPICResponse() const { return m_timerPICResponse; }

    // How long a request may wait for its reply.
    struct Wait {
        int timeoutMs = 0;
        // Named, with the documented period, in the line a time-out writes; empty when the
        // caller reports a time-out itself.
        QString awaited;
        int documentedMs = 0;
    };
    // What is left of the response timer's second (the timer is running).
    Wait responseTimerWait() const;
    // The documented period through the timing setting; a time-out names `awaited`.
    Wait replyWait(int documentedMs, const QString& awaited) const;

    // ---- Requests. `done` is true only on the request's own reply, kept as QueryReply or
    // ExtQueryReply. A failed write writes its failure line; a time-out, the bootloader going
    // away and stop() write theirs.
    void SendQuery(const Wait& wait, Done done);
    void SendExtendedQuery(const Wait& wait, Done done);
    // A query reply's regions become the memory ranges; a region whose end would pass 32-bit
    // addresses or make the image absurdly large is not stored and is named on the console.
    // Returns the ranges stored, in the reply's order.
    std::vector<MemoryRangeRec> TakeMemoryRanges(const QByteArray& queryReply);

    // ---- Commands without a reply. Each writes its report; on failure its failure line. The
    // result is the write's success.
    bool EraseDevice(); // also writes "Erase Device...Please be patient" first
    bool ResetDevice(); // also writes "Reset Device..." first

    // ---- Operations. Each reports its progress as packets done of the total and ends through
    // `done`: true when every report was taken (Program) or the whole range was read (GetData).
    // Programming writes its reports back to back, one per turn of the event loop, so a closed
    // window or an unplug stops it before the next report.
    void Program(quint32 StartAddress, quint32 EndAddress, int PacketSize, int BytesPerWord,
                 int BytesPerAddress, Done done);
    void GetData(quint32 StartAddress, quint32 EndAddress, int PacketSize, int BytesPerAddress,
                 Done done);

    // The one reader of the board's memory, behind GetData and the read into a file: asks for
    // `start` to `end` (device addresses) a packet at a time, each read waiting for its own reply,
    // and hands every reply's bytes to `sink` with the address they start at. A bootloader may
    // return fewer bytes than asked: the next read starts after the last byte returned.
    struct ReadPlan {
        quint32 start = 0;
        quint32 end = 0; // one past the last address
        int packetSize = 0;
        int bytesPerAddress = 0;
        const char* stage = boot_stage::Reading;
        // Progress counts on from `doneBefore` towards `total` (0: this range's own packets),
        // so several ranges read one after another show as one stage.
        int doneBefore = 0;
        int total = 0;
        // A region the bootloader may not read back: a first reply with no bytes ends the read
        // as Declined, without a line, rather than as a failure.
        bool mayDecline = false;
    };
    enum class ReadEnd { Read, Declined, Failed };
    using ReadSink = std::function<void(quint32 address, const QByteArray& bytes)>;
    void ReadRange(const ReadPlan& plan, ReadSink sink, std::function<void(ReadEnd)> done);
    // Compares ReadBackBuffer with ProgramBuffer over the program range, writes the verdict and
    // keeps it as LastComparison.
    bool CompareBuffers();
    struct Comparison {
        quint64 differing = 0;
        quint32 first = 0;   // the first address that differs
        quint8 fileByte = 0; // the image's byte there
        int boardByte = -1;  // the board's, -1 when nothing was read there
        // "Bytes that differ: 3; the first at address 00001234 (file 12, board FF)."
        QString differenceLine() const;
    };
    Comparison LastComparison;
    // Why the last read that failed stopped: the line it ended with.
    QString LastReadFailure;

    // Ends the running request or operation at once with "The operation stopped: the upgrade
    // window was closed." (the window has closed). Nothing happens when none runs.
    void stop();

signals:
    void progress(const QString& stage, int done, int total);

private:
    struct Programming;
    struct Reading;

    void ask(const QByteArray& report, std::optional<quint32> address, const char* writeFailed,
             const Wait& wait, std::function<void(bool ok, const QByteArray& reply)> then);
    void programStep();
    void endProgramming(bool ok);
    void readNext();
    void endReading(ReadEnd end);
    // Ends Program or GetData, when one runs, after a line saying why.
    void endRunning(const char* why);
    void strayReply(const QByteArray& report);
    void line(const QString& text);

    MemoryImage& m_image;
    Console& m_console;
    Timing m_timing;
    BootExchange m_exchange;
    QTimer m_timerPICResponse;
    bool m_timerPICExpired = false;
    std::unique_ptr<Programming> m_programming; // while Program runs
    std::unique_ptr<Reading> m_reading;         // while GetData runs
    quint64 m_operation = 0;                    // counts starts and ends of Program and GetData
};
