#include "device/ConnectionHandshake.h"

#include "core/LogFiles.h"
#include "core/StatusBarModel.h"
#include "device/DeviceLink.h"
#include "platform/HidController.h"

#include <algorithm>
#include <utility>

namespace {
constexpr int MaxAttempts = 4;
constexpr const char* SentConnectionRequest = "Sent connection request";
constexpr const char* UnableToConnect = "Unable to connect to device!";
constexpr const char* ConnectionComplete = "Connection complete";
} // namespace

ConnectionHandshake::ConnectionHandshake(DeviceLink& link, Timing timing)
    : m_link(link), m_timing(timing) {
    m_attemptTimer.setSingleShot(true);
    m_attemptTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_attemptTimer, &QTimer::timeout, this, &ConnectionHandshake::attemptOver);
}

void ConnectionHandshake::start(int wParam) {
    platform::HidDevice* device = m_link.deviceForWParam(wParam);
    // One handshake at a time: a poll tick may ask for another while one runs; its end
    // restarts the poll timer, and a new tick asks again if need be.
    if (!device || isRunning()) return;
    m_wParam = wParam;
    m_device = device;
    m_attempts = 0;
    m_step = Step::BoardType; // running from its first line on
    m_link.timerInterval().stop();
    const QString sent = QLatin1String(SentConnectionRequest);
    m_link.m_services.status.SbarInfoMsg(sent, -1);
    m_link.m_services.log.writeLogLine(sent);
    sendConnectionRequest();
}

void ConnectionHandshake::sendConnectionRequest() {
    m_attemptEnds = QDeadlineTimer(m_timing.replyMs(periods::ReplyTimeOutMs), Qt::PreciseTimer);
    request(cmdGetBoardType, Step::BoardType);
}

void ConnectionHandshake::waitOutAttempt() {
    m_attemptTimer.start(int(std::max<qint64>(0, m_attemptEnds.remainingTime())));
}

void ConnectionHandshake::request(quint8 code, Step step) {
    m_step = step;
    ControllerExchange::Request request;
    request.code = code;
    request.payload = QByteArray(1, '\0');
    request.answeredBy = {code};
    request.device = m_device.data();
    request.deadline = m_attemptEnds;
    request.done = [this](ControllerExchange::Outcome outcome, quint8) { answered(outcome); };
    m_request = m_link.exchange().submit(std::move(request));
}

void ConnectionHandshake::answered(ControllerExchange::Outcome outcome) {
    // A cancelled request was ended by this handshake, which has moved on already.
    if (outcome == ControllerExchange::Outcome::Cancelled || !isRunning()) return;
    m_request.reset();
    switch (outcome) {
    case ControllerExchange::Outcome::Replied:
        break;
    case ControllerExchange::Outcome::NoReply:
        return attemptOver();
    case ControllerExchange::Outcome::WriteFailed:
        return waitOutAttempt(); // as if it had gone out unanswered
    case ControllerExchange::Outcome::BoardGone:
        return end(false);
    case ControllerExchange::Outcome::Cancelled:
        return;
    }
    // The dispatcher has taken the reply's contents.
    switch (m_step) {
    case Step::BoardType:
        // An unrecognised board is said by the dispatcher; the attempt runs out.
        if (m_link.FixtureType != ftyNONE)
            request(cmdGetSerialNumber, Step::SerialNumber);
        else
            waitOutAttempt();
        break;
    case Step::SerialNumber:
        request(cmdGetFirmwareVer, Step::FirmwareVer);
        break;
    case Step::FirmwareVer:
        request(cmdGetAPILevel, Step::APILevel);
        break;
    case Step::APILevel:
        connected();
        break;
    case Step::Idle:
        break;
    }
}

void ConnectionHandshake::attemptOver() {
    ++m_attempts;
    if (!isRunning()) return;
    if (m_attempts < MaxAttempts)
        sendConnectionRequest();
    else
        unanswered();
}

void ConnectionHandshake::cancelRequest() {
    if (const std::optional<ControllerExchange::Id> id = std::exchange(m_request, std::nullopt))
        m_link.exchange().cancel(*id);
}

void ConnectionHandshake::connected() {
    THIDInfo info;
    const platform::HidDevice* now = m_link.deviceForWParam(m_wParam);
    if (now && m_link.HIDDeviceList.FindHIDInfo(now->VendorID(), now->ProductID(), info)) {
        info.InitDone = true;
        m_link.HIDDeviceList.UpdateHIDInfo(info);
    }
    m_link.m_services.status.SbarInfoMsg(QLatin1String(ConnectionComplete), -1);
    end(true);
}

void ConnectionHandshake::unanswered() {
    // The board-type reply marks the board as taken over; a board that went no further must
    // stay unmarked, or the poll tick would never try it again.
    const int entry = m_wParam == 0 ? m_link.ActiveDeviceIndex : m_link.SecondDeviceIndex;
    if (entry != known_devices::BootloaderIndex) m_link.HIDDeviceList.markInitDone(entry, false);
    m_link.m_services.status.SbarInfoMsg(QLatin1String(UnableToConnect), -1);
    // The board may still be attached but no longer reserved: take the known devices again, as
    // enumeration does, so the poll tick can retry.
    if (!m_link.deviceForWParam(m_wParam)) m_link.reserveKnownDevices();
    end(false);
}

void ConnectionHandshake::end(bool connected) {
    m_step = Step::Idle;
    m_attemptTimer.stop();
    cancelRequest();
    m_link.timerInterval().start();
    emit ended(connected);
}

void ConnectionHandshake::cancel() {
    if (isRunning()) end(false);
}

void ConnectionHandshake::deviceGone(const platform::HidDevice* device) {
    if (isRunning() && (m_device.isNull() || m_device.data() == device)) end(false);
}

void ConnectionHandshake::referencesChanged() {
    if (!isRunning() || m_link.deviceForWParam(m_wParam) == m_device.data()) return;
    cancelRequest();
    if (isRunning()) unanswered();
}
