#pragma once

#include "core/Timing.h"
#include "device/SettlePeriod.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace platform {
class HidDevice;
}

// The request/reply exchanges of the controller link. A request names its frame, the reply
// codes that answer it, its time-out and how often it is sent, and a completion. One request
// is on the wire at a time; the others wait in order. A reply answers the request on the wire
// only by its code; anything else is a stray, which the dispatcher reports and drops.
//
// Every request ends exactly once: answered (with the reply's code), unanswered after its
// last send, its board gone, its write failed, or cancelled. A completion is never called
// from inside submit(): a request that cannot even be written ends from the event loop.
// Frames that wait for no reply (motors, LEDs, the script start, flash dumps, the service
// commands, the factory reset) do not come here.
//
// The protocol has no sequence numbers, so a reply that comes after its request ended would
// answer the next request that takes its code. After a request ends while a reply of it may
// still be on its way (no reply, cancelled, board gone, or answered after more than one send),
// the link settles: no request that takes any of its reply codes goes out until no stray has
// come for the settle period, and never later than the settle limit after the settle began (a
// board that sends strays without end does not stop the program). A query asked again with the
// same frame is exempt: the board's answer to the earlier asking is the answer to this one.
//
// A command that waits for no reply but may be answered (a service command) is held to the
// same window as a request: its answer may come for a reply time-out plus a settle period.
// Until then, or until that one answer has come, no request that takes its reply codes goes
// out.
class ControllerExchange : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Replied, NoReply, BoardGone, WriteFailed, Cancelled };
    using Id = quint64;

    struct Request {
        quint8 code = 0;
        QByteArray payload;
        std::vector<quint8> answeredBy;          // reply codes that answer it
        int timeoutMs = periods::ReplyTimeOutMs; // documented period after each send
        int sends = 1;                           // the first send and the resends after it
        // The request ends unanswered at this moment at the latest, whatever its time-out:
        // requests that share one wait (a connection attempt) share one deadline.
        QDeadlineTimer deadline{QDeadlineTimer::Forever};
        platform::HidDevice* device = nullptr; // where it goes; none: it ends as BoardGone
        // A request answered by a series of frames (the script retrieve) stays on the wire
        // after each reply for which this returns true, its timer started afresh.
        std::function<bool()> awaitsMore;
        std::function<void(Outcome outcome, quint8 replyCode)> done;
    };

    // Writes one frame to a device; false when it did not go out.
    using Writer = std::function<bool(platform::HidDevice*, quint8 code, const QByteArray&)>;

    ControllerExchange(Writer write, Timing timing, QObject* parent = nullptr);
    ~ControllerExchange() override;

    // Queues the request; it goes on the wire at once when nothing else is waiting.
    Id submit(Request request);
    // Ends the request as Cancelled, on the wire or waiting; a reply that still comes for it is
    // a stray. Its completion runs before this returns. Unknown or ended ids are ignored.
    void cancel(Id id);
    void cancelAll();
    // The device has gone: every request for it ends as BoardGone, the one on the wire first.
    void deviceGone(const platform::HidDevice* device);

    // For the dispatcher: whether a frame of this code answers the request on the wire, and,
    // once the frame has been handled, handing it to that request.
    bool answers(quint8 code) const;
    void take(quint8 code);
    // A frame that waits for no reply went out past the engine (a service command), and the
    // board may still answer it once with one of `answeredBy`: requests of those codes wait
    // for that answer, or for a reply time-out plus a settle period without it, so that the
    // answer cannot be taken by the next request of those codes. Nothing on the wire or queued
    // before it is held back by it.
    void holdForUnawaited(std::vector<quint8> answeredBy);
    // A frame that answers nothing: while the link settles its quiet time starts afresh (within
    // the settle limit), and it ends the hold of the oldest command waiting for nothing that
    // it may answer. Returns the console line for it.
    QString stray(quint8 code);
    // The program is closing: every request ends as Cancelled, and so does any submitted later.
    void close();

    bool onWire() const { return m_current.has_value(); }
    std::optional<Id> currentId() const;
    // Sends made of the request on the wire or, inside a completion, of the request that has
    // just ended. The timer of the request on the wire (for tests that fire it).
    int sendsMade() const { return m_sendsMade; }
    QTimer& timer() { return m_timer; }
    // Running while the link settles; its end lets the next request go out.
    QTimer& settleTimer() { return m_settle.timer(); }
    bool settling() const { return !m_settling.empty(); }
    // Running while a command that waits for nothing may still be answered; its end lets a
    // request of the same codes go out.
    QTimer& unawaitedTimer() { return m_unawaitedTimer; }
    bool holdingForUnawaited() const { return !m_unawaited.empty(); }

signals:
    // A request has left the wire, before its completion runs and the next one is sent: the
    // moment at which nothing is on its way back.
    void wireFree();
    void requestEnded(quint8 code, ControllerExchange::Outcome outcome, quint8 replyCode);

private:
    struct Entry {
        Id id = 0;
        Request request;
        QPointer<platform::HidDevice> device;
    };

    // The frame and reply codes of a request whose reply may still come.
    struct Unanswered {
        quint8 code;
        QByteArray payload;
        std::vector<quint8> answeredBy;
    };

    // A command that waits for no reply and whose one answer may still come.
    struct Unawaited {
        std::vector<quint8> answeredBy;
        QDeadlineTimer until;
    };

    void startNext();
    bool waitsForSettle(const Request& request) const;
    void settleAfter(const Request& request);
    void settled();
    // Ends the holds of commands whose answer can no longer come, and times the next end.
    void unawaitedExpired();
    void armUnawaitedTimer();
    bool answersUnawaited(quint8 code);
    void send();
    // How long the request on the wire waits for its reply from now.
    int replyWaitMs() const;
    void onTimer();
    void finish(Outcome outcome, quint8 replyCode);
    void complete(Entry& entry, Outcome outcome, quint8 replyCode);

    Writer m_write;
    Timing m_timing;
    std::deque<Entry> m_waiting;
    std::optional<Entry> m_current;
    int m_sendsMade = 0;
    int m_sendsWritten = 0;              // of the request on the wire: the sends that went out
    std::optional<Outcome> m_endPending; // the request on the wire ends at the next tick
    Id m_nextId = 1;
    QTimer m_timer;
    std::vector<Unanswered> m_settling;
    SettlePeriod m_settle;
    std::deque<Unawaited> m_unawaited; // oldest first
    QTimer m_unawaitedTimer;
    bool m_closed = false;
};
