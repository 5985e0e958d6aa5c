#pragma once

#include "core/Timing.h"

#include <QObject>
#include <QTimer>

// The reply time-out (timerTimeOut). Each arming expires at most once: the tick sets the
// expired flag and stops the timer. It runs from creation with 1000 ms, so it expires once
// about a second after start-up.
class ReplyTimeout : public QObject {
    Q_OBJECT
public:
    explicit ReplyTimeout(Timing timing, QObject* parent = nullptr);

    void StartTimeOut(int documentedMs);
    void StopTimeOut();
    bool timerTimeOutExpired() const { return m_expired; }
    bool isActive() const { return m_timer.isActive(); }
    int intervalMs() const { return m_timer.interval(); }

signals:
    void expired();

private:
    Timing m_timing;
    QTimer m_timer;
    bool m_expired = false;
};
