/*
 * A single-shot timer whose tick sets the expired flag and emits expired; StartTimeOut clears the
 * flag and rearms the timer with the reply-scaled period.
 */
#include "core/ReplyTimeout.h"

ReplyTimeout::ReplyTimeout(Timing timing, QObject* parent) : QObject(parent), m_timing(timing) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_expired = true;
        emit expired();
    });
    m_timer.start(m_timing.ms(periods::StartupTimeOutMs));
}

void ReplyTimeout::StartTimeOut(int documentedMs) {
    m_expired = false;
    m_timer.start(m_timing.replyMs(documentedMs));
}

void ReplyTimeout::StopTimeOut() {
    m_timer.stop();
}
