#pragma once

#include "core/Timing.h"
#include "device/SettlePeriod.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class DeviceLink;

// The exchanges with the board's bootloader. A request is one command report, the reply code
// that answers it (and, for a read, the address the reply must carry in its bytes 1-4), its
// time-out and a completion. One request is on the wire at a time; later ones queue. Each has
// its own timer. A report that answers the request in flight ends it; any other report is a
// stray: it is announced through strayReply and changes nothing.
//
// Replies carry no sequence number: a reply that comes after its request ended would answer
// the next request of its code (a late query reply ending an erase at once). So after a
// request ends while its reply may still come (time-out, cancel, the bootloader gone), no
// request answered by the same code is written until no stray has come for the settle period
// (or the settle limit has passed).
//
// Reports go out through the link's report writer to its bootloader device; replies come in
// through the link's bootloader packets. When the bootloader goes away, every request ends.
// Everything runs on the UI thread.
class BootExchange : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Replied,     // its own reply arrived
        TimedOut,    // its timer ran out first
        WriteFailed, // the command report could not be written
        Gone,        // the bootloader went away
        Cancelled,   // cancelAll()
    };
    using Completion = std::function<void(Outcome outcome, const QByteArray& reply)>;

    struct Request {
        QByteArray report;              // the 64-byte command report
        quint8 replyCode = 0;           // first byte of the reply that answers it
        std::optional<quint32> address; // a read: the address its reply carries
        int timeoutMs = 0;              // from the moment the report is written
        Completion done;                // called exactly once, with the reply when Replied
    };

    BootExchange(DeviceLink& link, Timing timing, QObject* parent = nullptr);

    // Queues the request; it is written at once when no other is in flight. A report that cannot
    // be written ends its request before this returns.
    void request(Request request);
    // Writes a command that gets no reply (erase, program, reset) at once. True when written.
    bool send(const QByteArray& report);
    // Ends the request in flight and every queued one with Cancelled.
    void cancelAll();

    // One report of the bootloader: the reply of the request in flight, or a stray.
    void take(const QByteArray& report);

    bool inFlight() const { return m_inFlight.has_value(); }
    int queued() const { return int(m_queue.size()); }
    // The timer of the request in flight, armed with its time-out while it waits.
    QTimer& requestTimer() { return m_timer; }
    // Running while the link settles; its end lets a held request be written.
    QTimer& settleTimer() { return m_settle.timer(); }
    bool settling() const { return !m_settling.empty(); }

    // The address a get-data reply carries (bytes 1-4).
    static quint32 replyAddress(const QByteArray& reply);

signals:
    void strayReply(const QByteArray& report);
    // A request has ended, just before its completion runs.
    void requestEnded(quint8 command, BootExchange::Outcome outcome);

private:
    void writeNext();
    bool write(const QByteArray& report);
    void end(Outcome outcome, const QByteArray& reply = {});
    void endAll(Outcome outcome);
    void settleAfter(const Request& request, Outcome outcome);
    void settled();

    DeviceLink& m_link;
    std::optional<Request> m_inFlight;
    std::deque<Request> m_queue;
    quint64 m_serial = 0; // of the request last written
    QTimer m_timer;
    std::vector<quint8> m_settling; // reply codes of requests whose reply may still come
    SettlePeriod m_settle;
};
