#include "device/ControllerExchange.h"

#include "platform/HidController.h"

#include <QLoggingCategory>

#include <algorithm>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcExchange, "voreldesk.exchange", QtWarningMsg)

namespace {
QString hex2(quint8 code) {
    return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}

bool sharesACode(const std::vector<quint8>& a, const std::vector<quint8>& b) {
    return std::any_of(a.begin(), a.end(), [&b](quint8 code) {
        return std::find(b.begin(), b.end(), code) != b.end();
    });
}
} // namespace

ControllerExchange::ControllerExchange(Writer write, Timing timing, QObject* parent)
    : QObject(parent), m_write(std::move(write)), m_timing(timing), m_settle(timing) {
    m_timer.setSingleShot(true);
    // A time-out is a count of the board's silence: kept to the millisecond, not rounded.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ControllerExchange::onTimer);
    connect(&m_settle.timer(), &QTimer::timeout, this, &ControllerExchange::settled);
    m_unawaitedTimer.setSingleShot(true);
    m_unawaitedTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_unawaitedTimer, &QTimer::timeout, this, &ControllerExchange::unawaitedExpired);
}

ControllerExchange::~ControllerExchange() = default;

ControllerExchange::Id ControllerExchange::submit(Request request) {
    const Id id = m_nextId++;
    QPointer<platform::HidDevice> device = request.device;
    if (m_closed) {
        // Ended from the event loop, as a request that cannot be written is.
        auto entry = std::make_shared<Entry>(Entry{id, std::move(request), device});
        QTimer::singleShot(0, this, [this, entry] { complete(*entry, Outcome::Cancelled, 0); });
        return id;
    }
    m_waiting.push_back({id, std::move(request), device});
    startNext();
    return id;
}

std::optional<ControllerExchange::Id> ControllerExchange::currentId() const {
    if (!m_current) return std::nullopt;
    return m_current->id;
}

void ControllerExchange::startNext() {
    // In order: a request held back by the settling link holds back the ones behind it.
    if (m_closed || m_current || m_waiting.empty() || waitsForSettle(m_waiting.front().request))
        return;
    m_current = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_sendsMade = 0;
    m_sendsWritten = 0;
    send();
}

bool ControllerExchange::waitsForSettle(const Request& request) const {
    const bool query = !request.awaitsMore && request.answeredBy.size() == 1 &&
                       request.answeredBy.front() == request.code;
    const bool settling =
        std::any_of(m_settling.begin(), m_settling.end(), [&](const Unanswered& earlier) {
            if (query && earlier.code == request.code && earlier.payload == request.payload)
                return false;
            return sharesACode(earlier.answeredBy, request.answeredBy);
        });
    return settling ||
           std::any_of(m_unawaited.begin(), m_unawaited.end(), [&](const Unawaited& command) {
               return sharesACode(command.answeredBy, request.answeredBy);
           });
}

void ControllerExchange::settleAfter(const Request& request) {
    qCInfo(lcExchange, "settling after %02X", request.code);
    m_settling.push_back({request.code, request.payload, request.answeredBy});
    m_settle.begin();
}

void ControllerExchange::settled() {
    m_settling.clear();
    startNext();
}

void ControllerExchange::holdForUnawaited(std::vector<quint8> answeredBy) {
    if (m_closed) return;
    // As long as a request's reply would count as its own: its time-out, then the settle.
    const int window =
        m_timing.replyMs(periods::ReplyTimeOutMs) + m_timing.replyMs(periods::SettleMs);
    m_unawaited.push_back({std::move(answeredBy), QDeadlineTimer(window, Qt::PreciseTimer)});
    armUnawaitedTimer();
}

void ControllerExchange::armUnawaitedTimer() {
    if (m_unawaited.empty()) {
        m_unawaitedTimer.stop();
        return;
    }
    // Held in the order written, each for the same window: the oldest ends first.
    m_unawaitedTimer.start(int(std::max<qint64>(0, m_unawaited.front().until.remainingTime())));
}

void ControllerExchange::unawaitedExpired() {
    // The timer's end is the end of the oldest hold, even when fired before its deadline.
    if (!m_unawaited.empty()) m_unawaited.pop_front();
    while (!m_unawaited.empty() && m_unawaited.front().until.hasExpired())
        m_unawaited.pop_front();
    armUnawaitedTimer();
    startNext();
}

bool ControllerExchange::answersUnawaited(quint8 code) {
    const auto command =
        std::find_if(m_unawaited.begin(), m_unawaited.end(), [code](const Unawaited& held) {
            return std::find(held.answeredBy.begin(), held.answeredBy.end(), code) !=
                   held.answeredBy.end();
        });
    if (command == m_unawaited.end()) return false;
    m_unawaited.erase(command);
    armUnawaitedTimer();
    return true;
}

void ControllerExchange::send() {
    ++m_sendsMade;
    const Request& request = m_current->request;
    qCInfo(lcExchange, "send %02X (%d of %d)", request.code, m_sendsMade, request.sends);
    const bool present = !m_current->device.isNull();
    if (present && m_write(m_current->device.data(), request.code, request.payload)) {
        ++m_sendsWritten;
        m_timer.start(replyWaitMs());
        return;
    }
    // Ended from the event loop, never from inside the caller that submitted it.
    m_endPending = present ? Outcome::WriteFailed : Outcome::BoardGone;
    m_timer.start(0);
}

int ControllerExchange::replyWaitMs() const {
    const Request& request = m_current->request;
    const int timeout = m_timing.replyMs(request.timeoutMs);
    if (request.deadline.isForever()) return timeout;
    return int(std::clamp<qint64>(request.deadline.remainingTime(), 0, timeout));
}

void ControllerExchange::onTimer() {
    if (!m_current) return;
    if (m_endPending) {
        const Outcome outcome = *std::exchange(m_endPending, std::nullopt);
        finish(outcome, 0);
    } else if (m_sendsMade < m_current->request.sends &&
               !m_current->request.deadline.hasExpired()) {
        send();
    } else {
        finish(Outcome::NoReply, 0);
    }
}

bool ControllerExchange::answers(quint8 code) const {
    if (!m_current || m_endPending) return false;
    const std::vector<quint8>& codes = m_current->request.answeredBy;
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

void ControllerExchange::take(quint8 code) {
    if (!answers(code)) return;
    const Request& request = m_current->request;
    if (request.awaitsMore && request.awaitsMore()) {
        m_timer.start(replyWaitMs());
        return;
    }
    finish(Outcome::Replied, code);
}

QString ControllerExchange::stray(quint8 code) {
    const QString line =
        m_current
            ? QStringLiteral("Stray reply %1 ignored (awaiting a reply to %2)")
                  .arg(hex2(code), hex2(m_current->request.code))
            : QStringLiteral("Stray reply %1 ignored (no request awaits a reply)").arg(hex2(code));
    // While the link settles any stray may be a late reply, whoever else it may answer: the
    // quiet time starts afresh, but never runs past the settle limit.
    if (settling()) m_settle.strayCame();
    // The one answer of a command that waited for nothing: nothing more of it can come.
    if (answersUnawaited(code)) startNext();
    return line;
}

void ControllerExchange::finish(Outcome outcome, quint8 replyCode) {
    m_timer.stop();
    m_endPending.reset();
    Entry ended = std::move(*m_current);
    m_current.reset();
    // A reply to one of its sends may still come: any but the one that answered it.
    if (m_sendsWritten > (outcome == Outcome::Replied ? 1 : 0)) settleAfter(ended.request);
    emit wireFree();
    complete(ended, outcome, replyCode);
    startNext();
}

void ControllerExchange::complete(Entry& entry, Outcome outcome, quint8 replyCode) {
    qCInfo(lcExchange, "end %02X: outcome %d reply %02X", entry.request.code, int(outcome),
           replyCode);
    emit requestEnded(entry.request.code, outcome, replyCode);
    if (entry.request.done) entry.request.done(outcome, replyCode);
}

void ControllerExchange::cancel(Id id) {
    if (m_current && m_current->id == id) {
        finish(Outcome::Cancelled, 0);
        return;
    }
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [id](const Entry& entry) { return entry.id == id; });
    if (found == m_waiting.end()) return;
    Entry entry = std::move(*found);
    m_waiting.erase(found);
    complete(entry, Outcome::Cancelled, 0);
}

void ControllerExchange::close() {
    m_closed = true;
    cancelAll();
    m_settle.stop();
    m_settling.clear();
    m_unawaitedTimer.stop();
    m_unawaited.clear();
}

void ControllerExchange::cancelAll() {
    std::vector<Id> ids;
    if (m_current) ids.push_back(m_current->id);
    for (const Entry& entry : m_waiting)
        ids.push_back(entry.id);
    for (Id id : ids)
        cancel(id);
}

void ControllerExchange::deviceGone(const platform::HidDevice* device) {
    const auto forGone = [device](const Entry& entry) {
        return entry.device.isNull() || entry.device.data() == device;
    };
    // Taken out first: the end of the request on the wire must not send one of them.
    std::vector<Entry> gone;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (forGone(*it)) {
            gone.push_back(std::move(*it));
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    if (m_current && forGone(*m_current)) finish(Outcome::BoardGone, 0);
    for (Entry& entry : gone)
        complete(entry, Outcome::BoardGone, 0);
}
