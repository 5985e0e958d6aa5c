#pragma once

#include "core/Timing.h"
#include "device/ControllerExchange.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class DeviceLink;
namespace platform {
class HidDevice;
}

// The connection handshake (message $0405): "Sent connection request", then the board type,
// serial number, firmware version and API level requests, each sent when the one before has
// been answered. One attempt, the four requests together, is given 2000 ms from its connection
// request: a request still unanswered then (or a board of another type, whose attempt runs its
// time out) ends the attempt; the next begins with a new connection request. After four
// attempts: "Unable to connect to device!", and the board's entry is left unmarked whatever
// replies came, so that it is tried again. A completed handshake marks the board's entry, says
// "Connection complete" and ends. Every end restarts the device poll timer, whose tick starts
// the next handshake while the board is not taken over.
class ConnectionHandshake : public QObject {
    Q_OBJECT
public:
    ConnectionHandshake(DeviceLink& link, Timing timing);

    // Starts the handshake with the device that `wParam` selects (0 the active device, 1 the
    // second); nothing when there is none or a handshake is running.
    void start(int wParam);
    bool isRunning() const { return m_step != Step::Idle; }
    // Ends a running handshake without a word: the program is closing.
    void cancel();
    // The device has gone: a handshake with it ends without a word (its unplug was reported).
    void deviceGone(const platform::HidDevice* device);
    // After a device change: a handshake whose device is no longer reserved ends unanswered.
    void referencesChanged();

    // The rest of an attempt that got an answer it cannot go on with (for tests that fire it).
    QTimer& attemptTimer() { return m_attemptTimer; }

signals:
    void ended(bool connected);

private:
    enum class Step { Idle, BoardType, SerialNumber, FirmwareVer, APILevel };

    void sendConnectionRequest();
    void waitOutAttempt();
    void request(quint8 code, Step step);
    void answered(ControllerExchange::Outcome outcome);
    void attemptOver();
    void cancelRequest();
    void connected();
    void unanswered();
    void end(bool connected);

    DeviceLink& m_link;
    Timing m_timing;
    Step m_step = Step::Idle;
    int m_wParam = 0;
    QPointer<platform::HidDevice> m_device;
    int m_attempts = 0;
    std::optional<ControllerExchange::Id> m_request;
    QDeadlineTimer m_attemptEnds; // of the attempt under way
    QTimer m_attemptTimer;        // the rest of an attempt that has no request on the wire
};
