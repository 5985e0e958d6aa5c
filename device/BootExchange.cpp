/*
 * Runs bootloader requests one at a time. request queues a request, and writeNext writes the front
 * one and arms its timer. A matching reply, the timer, or endAll then ends it: settling is
 * recorded, requestEnded is emitted, the completion runs and the next request is written. Settling
 * holds back queued requests answered by the reply code of a request that timed out, was cancelled
 * or lost its device, until settled fires.
 */
#include "device/BootExchange.h"

#include "device/DeviceLink.h"

#include <QtEndian>

#include <algorithm>

namespace {
// Bytes 1 to 4 of a read reply hold its address, so a reply needs at least AddressEnd, 5, bytes to
// carry one; a shorter reply gives address 0.
constexpr int AddressOffset = 1;
constexpr int AddressEnd = AddressOffset + 4;

quint8 commandOf(const QByteArray& report) {
    return report.isEmpty() ? quint8(0) : quint8(report[0]);
}
} // namespace

BootExchange::BootExchange(DeviceLink& link, Timing timing, QObject* parent)
    : QObject(parent), m_link(link), m_settle(timing) {
    m_timer.setSingleShot(true);
    connect(&m_settle.timer(), &QTimer::timeout, this, &BootExchange::settled);
    connect(&m_timer, &QTimer::timeout, this, [this] { end(Outcome::TimedOut); });
    connect(&link, &DeviceLink::bootPacketReceived, this, &BootExchange::take);
    connect(&link, &DeviceLink::bootloaderRemoved, this, [this] { endAll(Outcome::Gone); });
}

quint32 BootExchange::replyAddress(const QByteArray& reply) {
    if (reply.size() < AddressEnd) return 0;
    return qFromLittleEndian<quint32>(reply.constData() + AddressOffset);
}

bool BootExchange::write(const QByteArray& report) {
    // WriteTarget belongs to the link, so it is set before each write to send the report to the
    // bootloader device.
    m_link.WriteTarget = m_link.BootloaderDevice;
    return m_link.WriteHIDReport(report, 0);
}

bool BootExchange::send(const QByteArray& report) {
    return write(report);
}

void BootExchange::request(Request request) {
    m_queue.push_back(std::move(request));
    if (!m_inFlight) writeNext();
}

void BootExchange::writeNext() {
    if (m_inFlight || m_queue.empty()) return;
    // In order: a request held back by the settling link holds back the ones behind it.
    const quint8 code = m_queue.front().replyCode;
    // With code 3 settling, a queued request for code 3 stops the whole queue, even when requests
    // for other codes wait behind it.
    if (std::find(m_settling.begin(), m_settling.end(), code) != m_settling.end()) return;
    m_inFlight = std::move(m_queue.front());
    m_queue.pop_front();
    const quint64 serial = ++m_serial;
    const QByteArray report = m_inFlight->report;
    m_timer.start(m_inFlight->timeoutMs);
    // Should the request end while its report is being written (the device going away), a
    // failed write is not its end a second time.
    if (!write(report) && m_inFlight && m_serial == serial) end(Outcome::WriteFailed);
}

void BootExchange::take(const QByteArray& report) {
    // A request with an address is answered only by a reply of its code that carries that address;
    // a reply of the right code with another address is a stray.
    const bool answers =
        m_inFlight && !report.isEmpty() && quint8(report[0]) == m_inFlight->replyCode &&
        (!m_inFlight->address ||
         (report.size() >= AddressEnd && replyAddress(report) == *m_inFlight->address));
    if (!answers) {
        if (settling()) m_settle.strayCame();
        emit strayReply(report);
        return;
    }
    end(Outcome::Replied, report);
}

void BootExchange::end(Outcome outcome, const QByteArray& reply) {
    if (!m_inFlight) return;
    m_timer.stop();
    // The request leaves m_inFlight before its completion runs, so a request made from the
    // completion finds nothing in flight and can be written at once.
    Request ended = std::move(*m_inFlight);
    m_inFlight.reset();
    settleAfter(ended, outcome);
    emit requestEnded(commandOf(ended.report), outcome);
    if (ended.done) ended.done(outcome, reply);
    writeNext();
}

void BootExchange::settleAfter(const Request& request, Outcome outcome) {
    // Answered, or never written: no reply of it is on its way.
    if (outcome == Outcome::Replied || outcome == Outcome::WriteFailed) return;
    m_settling.push_back(request.replyCode);
    m_settle.begin();
}

void BootExchange::settled() {
    // All codes are cleared together: one settle covers every request that ended while it ran.
    m_settling.clear();
    writeNext();
}

void BootExchange::cancelAll() {
    endAll(Outcome::Cancelled);
}

void BootExchange::endAll(Outcome outcome) {
    // Requests queued by the completions below are new ones: they stay.
    std::deque<Request> waiting;
    waiting.swap(m_queue);
    if (m_inFlight) {
        m_timer.stop();
        Request ended = std::move(*m_inFlight);
        m_inFlight.reset();
        settleAfter(ended, outcome);
        emit requestEnded(commandOf(ended.report), outcome);
        if (ended.done) ended.done(outcome, {});
    }
    // Queued requests were never written, so no reply of theirs can come, and they add nothing to
    // settling.
    for (Request& request : waiting) {
        emit requestEnded(commandOf(request.report), outcome);
        if (request.done) request.done(outcome, {});
    }
    writeNext();
}
