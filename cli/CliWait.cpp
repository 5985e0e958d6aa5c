/*
 * Implements the one-shot wait. begin abandons any wait still running before taking the new
 * callback. end cuts the connections and the deadline, then hands the result to a queued call.
 * abandon raises the generation counter, so a queued call made before it compares unequal and
 * drops its result.
 */
#include "cli/CliWait.h"

CliWait::CliWait(QObject* parent) : QObject(parent) {
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { end(m_deadlineResult); });
}

void CliWait::begin(StepDone done) {
    abandon();
    m_done = std::move(done);
}

void CliWait::setDeadline(int ms, StepResult result) {
    m_deadlineResult = std::move(result);
    m_deadline.start(ms);
}

void CliWait::end(const StepResult& result) {
    if (!m_done) return;
    StepDone done = std::move(m_done);
    m_done = nullptr;
    release();
    QMetaObject::invokeMethod(
        this,
        [this, done = std::move(done), result, generation = m_generation] {
            if (generation == m_generation) done(result);
        },
        Qt::QueuedConnection);
}

void CliWait::abandon() {
    m_done = nullptr;
    ++m_generation;
    release();
}

void CliWait::release() {
    m_deadline.stop();
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
}
