#pragma once

#include "core/Timing.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>

// The quiet time a link waits for after a request ended while its reply may still come: it
// ends once no stray has come for the settle period, and at the settle limit after it began
// at the latest, however many strays keep coming. Its timer's timeout is that end.
class SettlePeriod {
public:
    explicit SettlePeriod(Timing timing) : m_timing(timing) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(quietMs());
    }

    // A request has ended unanswered: the quiet time starts, and so does a new limit.
    void begin() {
        m_limit.setRemainingTime(m_timing.replyMs(periods::SettleLimitMs), Qt::PreciseTimer);
        m_timer.start(quietMs());
    }
    // A stray while it runs: the quiet time starts afresh, but never runs past the limit.
    void strayCame() {
        if (m_timer.isActive())
            m_timer.start(int(std::clamp<qint64>(m_limit.remainingTime(), 0, quietMs())));
    }
    void stop() { m_timer.stop(); }
    QTimer& timer() { return m_timer; }

private:
    int quietMs() const { return m_timing.replyMs(periods::SettleMs); }

    Timing m_timing;
    QTimer m_timer;
    QDeadlineTimer m_limit;
};
