#pragma once

#include "core/Timing.h"
#include "firmware/BootloaderProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class Console;
class DeviceLink;
class MemoryImage;

namespace boot {
// The console line of a verify that did not pass, whether the read or the compare failed.
constexpr const char* VerifyFailedLine = "Verify failed!";
} // namespace boot

// The bootloader protocol over the device link: the replies as they arrive, the response timer,
// the waits, and the operations query, extended query, erase, program, read back, compare and
// reset. Lines go to the upgrade console. Everything runs on the UI thread; every wait blocks in
// the event loop and ends on a reply, a time-out, the bootloader going away, or stop().
//
// No device pointer is held across a wait: each report is written to the link's bootloader
// device as it is at that moment.
class PICBootloader : public QObject {
    Q_OBJECT
public:
    PICBootloader(DeviceLink& link, MemoryImage& image, Console& console, Timing timing,
                  QObject* parent = nullptr);

    // ---- Replies: the last of each kind, kept whole (64 bytes).
    QByteArray QueryReply;
    QByteArray ExtQueryReply;
    QByteArray GetDataReply;
    bool PICResponseReceived = false;

    // One report from the bootloader. A query reply also updates the memory ranges; a region
    // whose end would pass 32-bit addresses or make the image absurdly large is not stored and
    // is named on the console. Reports with any other first byte are dropped.
    void GetHIDPacket(const QByteArray& RxPacketQ);

    // ---- The response timer (timerPICResponse, 1000 ms). Writing false starts the timer unless
    // it runs already (a running timer keeps counting from its start) and clears
    // PICResponseReceived; writing true stops it. Its tick writes true.
    bool TimerPICExpired() const { return m_timerPICExpired; }
    void setTimerPICExpired(bool expired);
    const QTimer& timerPICResponse() const { return m_timerPICResponse; }

    // ---- Senders. Each writes one report; on failure it writes its failure line. The result
    // is the write's success.
    bool SendQuery();
    bool SendExtendedQuery();
    bool EraseDevice(); // also writes "Erase Device...Please be patient" first
    bool ResetDevice(); // also writes "Reset Device..." first

    // ---- Waits
    // The timed wait: until a reply or the response timer's expiry. True when a reply came.
    bool WaitForPICResponse();
    // A wait for the reply to a command already written (PICResponseReceived cleared before the
    // write). Ends after `documentedMs` (through Timing) with a line naming `awaited`, when the
    // bootloader goes away, or on stop(). True when the reply came.
    bool waitForReply(int documentedMs, const QString& awaited);

    // ---- Operations. Each reports its progress as packets done of the total.
    // Programs ProgramBuffer over [StartAddress, EndAddress). True when every report was taken.
    bool Program(quint32 StartAddress, quint32 EndAddress, int PacketSize, int BytesPerWord,
                 int BytesPerAddress);
    // Reads [StartAddress, EndAddress) into ReadBackBuffer. True when the whole range was read.
    bool GetData(quint32 StartAddress, quint32 EndAddress, int PacketSize, int BytesPerAddress);
    // Compares ReadBackBuffer with ProgramBuffer over the program range and writes the verdict.
    bool CompareBuffers();

    // Ends the current wait and the operation around it (the upgrade window has closed).
    void stop() { m_stopped = true; }
    void clearStop() { m_stopped = false; }
    bool stopped() const { return m_stopped; }

signals:
    void progress(const QString& stage, int done, int total);

private:
    bool writeReport(const QByteArray& report);
    bool bootloaderPresent() const;
    // True while an operation may go on; otherwise writes why it ended.
    bool mayGoOn();
    void line(const QString& text);

    DeviceLink& m_link;
    MemoryImage& m_image;
    Console& m_console;
    Timing m_timing;
    QTimer m_timerPICResponse;
    bool m_timerPICExpired = false;
    bool m_stopped = false;
};
