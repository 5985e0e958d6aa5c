#include "script/ScriptTransfer.h"

#include "core/ReplyTimeout.h"
#include "core/StatusBarModel.h"
#include "device/DeviceLink.h"
#include "platform/HidController.h"
#include "script/ScriptModel.h"

#include <QCoreApplication>

namespace {

constexpr int MaxSends = 4;
constexpr int StatusPanel = 1;
const QByteArray Filler(1, '\0');

QByteArray bigEndian(quint32 value) {
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, sizeof bytes);
}

QString noBoard(const char* what) {
    return QStringLiteral("No board attached: script not %1").arg(QLatin1String(what));
}

} // namespace

ScriptTransfer::ScriptTransfer(DeviceLink& link, StatusMessages& status, ReplyTimeout& timeout,
                               ScriptModel& model, Timing timing, QObject* parent)
    : QObject(parent), m_link(link), m_status(status), m_timeout(timeout), m_model(model),
      m_timing(timing) {
    connect(&m_link, &DeviceLink::controlValueReceived, this, &ScriptTransfer::onControlValue);
    m_retrieveQuiet.setSingleShot(true);
    connect(&m_retrieveQuiet, &QTimer::timeout, this, &ScriptTransfer::endRetrieve);
}

// ---- Exchanges

bool ScriptTransfer::boardPresent() const {
    return m_link.ActiveDevice != nullptr;
}

ScriptTransfer::Reply ScriptTransfer::exchange(quint8 code, const QByteArray& payload,
                                               const char* failureText) {
    // Guarded, not raw: the board may go away while the wait runs.
    const QPointer<platform::HidDevice> device = m_link.ActiveDevice;
    if (!device) return Reply::NoBoard;
    const auto gone = [&] { return device.isNull() || m_link.ActiveDevice != device.data(); };

    m_link.ReplyRcvd = false;
    int timeouts = 0;
    do {
        m_link.SendFrame(device.data(), code, payload);
        m_timeout.StartTimeOut(periods::ReplyTimeOutMs);
        DeviceLink::waitUntil(
            [&] { return m_link.ReplyRcvd || m_timeout.timerTimeOutExpired() || gone(); });
        // On a busy machine the reply may wait in the queue behind the time-out: take what is
        // already there before sending again.
        if (!m_link.ReplyRcvd) QCoreApplication::processEvents();
        if (m_timeout.timerTimeOutExpired() && !m_link.ReplyRcvd) ++timeouts;
    } while (!m_link.ReplyRcvd && !gone() && timeouts < MaxSends);
    m_timeout.StopTimeOut();

    if (m_link.ReplyRcvd) return m_link.ReplyCode == cmdNAK ? Reply::Nak : Reply::Ack;
    if (gone()) return Reply::NoBoard;
    m_status.SbarInfoMsg(QString::fromLatin1(failureText), StatusPanel);
    return Reply::NoReply;
}

ScriptTransfer::Reply ScriptTransfer::ScriptInit() {
    return exchange(cmdScriptInit, Filler, transfer_text::InitFailed);
}

ScriptTransfer::Reply ScriptTransfer::StoreScriptLine(quint32 value) {
    const Reply reply = exchange(cmdScriptStoreLine, bigEndian(value), transfer_text::StoreFailed);
    if (reply == Reply::Ack)
        m_status.WriteDebugString(QString::fromLatin1(transfer_text::LineStoredPrefix) +
                                  hex8(value));
    return reply;
}

bool ScriptTransfer::StartScript() {
    if (!m_link.SendToActiveDevice(cmdScriptStart, Filler)) return false;
    m_status.WriteDebugString(QString::fromLatin1(transfer_text::StartRequest));
    return true;
}

bool ScriptTransfer::RetrieveScript() {
    if (!m_link.SendToActiveDevice(cmdScriptRetrieve, Filler)) return false;
    m_status.WriteDebugString(QString::fromLatin1(transfer_text::RetrieveRequest));
    return true;
}

// ---- Operations

void ScriptTransfer::begin() {
    m_running = true;
    m_cancelRequested = false;
    emit runningChanged(true);
}

void ScriptTransfer::end(bool ok, const QString& message) {
    m_status.SbarInfoMsg(message, StatusPanel);
    m_running = false;
    emit runningChanged(false);
    emit finished(ok, message);
}

void ScriptTransfer::cancel() {
    if (!m_running) return;
    m_cancelRequested = true;
    if (m_retrieving) endRetrieve();
}

void ScriptTransfer::scmenuStoreScriptClick() {
    if (m_running) return;
    begin();
    if (!boardPresent()) return end(false, noBoard("stored"));

    struct Word {
        quint32 value;
        int line;
    };
    QList<Word> words;
    m_model.EmitScriptWords([&](quint32 value, int line) { words.append({value, line}); });
    const int total = int(words.size());
    emit progress(0, total);

    switch (ScriptInit()) {
    case Reply::Ack:
        break;
    case Reply::Nak:
        return end(false, QStringLiteral("The board refused to initialize the script: script "
                                         "not stored"));
    case Reply::NoReply:
        return end(false, QString::fromLatin1(transfer_text::InitFailed));
    case Reply::NoBoard:
        return end(false, QStringLiteral("The board went away: script not stored"));
    }

    for (int k = 0; k < total; ++k) {
        if (m_cancelRequested)
            return end(
                false,
                QStringLiteral("Script store cancelled after %1 of %2 values").arg(k).arg(total));
        const Word& word = words[k];
        const QString which = QStringLiteral("value %1 of %2 (line %3, %4)")
                                  .arg(k + 1)
                                  .arg(total)
                                  .arg(word.line)
                                  .arg(hex8(word.value));
        switch (StoreScriptLine(word.value)) {
        case Reply::Ack:
            emit progress(k + 1, total);
            break;
        case Reply::Nak:
            return end(false, QStringLiteral("The board refused %1: script not stored").arg(which));
        case Reply::NoReply:
            return end(false, QStringLiteral("No reply to %1: script not stored").arg(which));
        case Reply::NoBoard:
            return end(false,
                       QStringLiteral("The board went away at %1: script not stored").arg(which));
        }
    }
    end(true, QString::fromLatin1(transfer_text::Stored));
}

void ScriptTransfer::scmenuStartScriptClick() {
    if (m_running) return;
    begin();
    if (!boardPresent()) return end(false, noBoard("started"));
    switch (ScriptInit()) {
    case Reply::Ack:
        break;
    case Reply::Nak:
        return end(false, QStringLiteral("The board refused to initialize the script: script "
                                         "not started"));
    case Reply::NoReply:
        return end(false, QString::fromLatin1(transfer_text::InitFailed));
    case Reply::NoBoard:
        return end(false, QStringLiteral("The board went away: script not started"));
    }
    if (!StartScript())
        return end(false, QStringLiteral("The board went away: script not started"));
    end(true, QString::fromLatin1(transfer_text::Started));
}

void ScriptTransfer::scmenuRetrieveScriptClick() {
    if (m_running) return;
    begin();
    if (!boardPresent()) return end(false, noBoard("retrieved"));
    m_model.scmenuClearScriptClick();
    m_received = 0;
    m_retrieveDevice = m_link.ActiveDevice;
    m_retrieving = true;
    RetrieveScript();
    emit progress(0, 0);
    m_retrieveQuiet.start(m_timing.ms(periods::ReplyTimeOutMs));
}

void ScriptTransfer::onControlValue(quint32 value) {
    // Every value goes to the script, also one that comes after a retrieve has ended.
    m_model.AddControlValue(value);
    if (!m_retrieving) return;
    ++m_received;
    emit progress(m_received, 0);
    if (m_model.readComplete() || m_model.readingStopped())
        endRetrieve();
    else
        m_retrieveQuiet.start(m_timing.ms(periods::ReplyTimeOutMs));
}

void ScriptTransfer::endRetrieve() {
    if (!m_retrieving) return;
    m_retrieving = false;
    m_retrieveQuiet.stop();
    const bool gone = m_retrieveDevice.isNull() || m_link.ActiveDevice != m_retrieveDevice.data();
    if (m_cancelRequested)
        return end(false,
                   QStringLiteral("Script retrieve cancelled after %1 values").arg(m_received));
    if (gone)
        return end(false, QStringLiteral("The board went away after %1 values: script not "
                                         "retrieved completely")
                              .arg(m_received));
    if (m_received == 0) return end(false, QStringLiteral("The board sent no script"));
    end(true, QString::fromLatin1(transfer_text::Retrieved));
}
