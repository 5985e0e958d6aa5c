#include "device/PacketDispatcher.h"

#include "core/LogFiles.h"
#include "core/Prompts.h"
#include "core/ReplyTimeout.h"
#include "core/StatusBarModel.h"
#include "device/DeviceLink.h"
#include "platform/HidController.h"

#include <QPointer>
#include <QScopeGuard>

namespace dispatch {

TFixtureType boardTypeDecision(const QString& boardTypeText) {
    const int boardStart = int(qstrlen(BoardTypePrefix)); // the 13th character
    if (boardTypeText.mid(boardStart, 14) == QLatin1String("Vorel Ctrl 1")) return ftyVorel1;
    if (boardTypeText.mid(boardStart, 13) == QLatin1String("Vorel Ctrl 2")) return ftyVorel2;
    return ftyNONE;
}

QString flashDumpLine(quint32 address, const QByteArray& sixteenBytes) {
    QString bytes;
    bool programmed = false;
    for (char c : sixteenBytes) {
        const quint8 byte = quint8(c);
        bytes += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        programmed = programmed || byte != 0xFF;
    }
    if (programmed) bytes += QStringLiteral(" <----------");
    return QStringLiteral("%1:").arg(address, 4, 16, QLatin1Char('0')).toUpper() + bytes;
}

int bytesRead(quint8 cmd, quint8 len) {
    switch (cmd) {
    case cmdScriptRetrieve:
        return 4 + 1;
    case cmdACK:
    case cmdNAK:
        return 1 + 1;
    case cmdGetAPILevel:
    case cmdGetFirmwareVer:
        return 2 + 1;
    case cmdGetSerialNumber:
        return len + 1;
    case cmdGetBoardType:
        return 1 + (len >= 2 ? len - 1 : 0) + 1;
    case cmdFlashDump:
        return 16 + 1;
    default:
        return 0;
    }
}

} // namespace dispatch

// ---- The dispatcher

int DeviceLink::bytesNeeded(quint8 cmd, quint8 len) const {
    return dispatch::bytesRead(cmd, len);
}

void DeviceLink::ProcessPacket(quint8 cmd, quint8 len) {
    StatusMessages& status = m_services.status;
    switch (cmd) {
    case cmdScriptRetrieve: {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | m_queue.GetQByte();
        readEndMarker();
        emit controlValueReceived(value);
        break;
    }
    case cmdACK:
    case cmdNAK:
        m_queue.GetQByte();
        status.SbarInfoMsg(
            cmd == cmdACK ? QStringLiteral("ACK Received") : QStringLiteral("NAK Received"), 0);
        readEndMarker();
        ReplyCode = cmd;
        ReplyRcvd = true;
        break;
    case cmdGetAPILevel: {
        const quint8 usb = m_queue.GetQByte();
        const quint8 btle = m_queue.GetQByte();
        readEndMarker();
        setAPILevel_USB(usb);
        APILevel_BTLE = btle;
        APILevelRcvd = true;
        break;
    }
    case cmdGetFirmwareVer: {
        FirmwareVerStr = QLatin1String(dispatch::FirmwareVerPrefix);
        const quint8 major = m_queue.GetQByte();
        const quint8 minor = m_queue.GetQByte();
        readEndMarker();
        FirmwareVerStr += QStringLiteral("%1.%2").arg(major).arg(minor);
        status.SbarInfoMsg(SerialNumberStr + QLatin1Char(' ') + FirmwareVerStr, 1);
        FirmwareVerRcvd = true;
        post(link_message::GetAPILevel, 0);
        break;
    }
    case cmdGetSerialNumber:
        SerialNumberStr = QLatin1String(dispatch::SerialNumberPrefix);
        for (int i = 0; i < len; ++i) {
            const quint8 c = m_queue.GetQByte();
            if (c >= '0' && c <= 'z') SerialNumberStr += QChar(c);
        }
        readEndMarker();
        SerialNumRcvd = true;
        post(link_message::GetFirmwareVer, 0);
        break;
    case cmdGetBoardType: {
        m_timerInterval.stop();
        m_queue.GetQByte();
        QString text = QLatin1String(dispatch::BoardTypePrefix);
        for (int i = 1; i < len; ++i) {
            const quint8 c = m_queue.GetQByte();
            if (c >= 0x20 && c <= 0x7E) text += QChar(c);
        }
        readEndMarker();
        status.SbarInfoMsg(text, -1);
        FixtureType = dispatch::boardTypeDecision(text);
        if (FixtureType != ftyNONE) {
            HIDDeviceList.markInitDone(ActiveDeviceIndex, true);
            BoardTypeRcvd = true;
            post(link_message::GetSerialNumber, 0);
        } else {
            status.SbarInfoMsg(QStringLiteral("Unrecognized USB system"), 1);
        }
        break;
    }
    case cmdFlashDump: {
        QByteArray bytes;
        for (int i = 0; i < 16; ++i)
            bytes.append(char(m_queue.GetQByte()));
        const QString line = dispatch::flashDumpLine(FlashDumpAddr, bytes);
        m_services.log.writeLogLine(line);
        status.WriteDebugString(line);
        readEndMarker();
        FlashDumpAddr += 16;
        break;
    }
    default:
        // The payload stays in the queue and passes through the text path afterwards.
        status.SbarInfoMsg(QStringLiteral("Unknown Packet Processed (UPP) ") +
                               QStringLiteral("%1").arg(cmd, 2, 16, QLatin1Char('0')).toUpper(),
                           0);
        break;
    }
}

void DeviceLink::setAPILevel_USB(quint8 level) {
    m_apiLevelUsb = level;
    // Called from the dispatcher: the box must not block dispatch (a board repeating the reply
    // would stack boxes without end), and one warning per connection is enough.
    if (level < dispatch::MinimumAPILevel && !m_apiLevelWarned) {
        m_apiLevelWarned = true;
        m_services.prompts.postMessage(
            platform::Prompts::Kind::Confirmation,
            QStringLiteral("The USB API Level must be at least %1").arg(dispatch::MinimumAPILevel));
    }
}

// ---- Requests of the handshake

platform::HidDevice* DeviceLink::deviceForWParam(int wParam) const {
    switch (wParam) {
    case 0:
        return ActiveDevice;
    case 1:
        return SecondDevice;
    default:
        return nullptr;
    }
}

void DeviceLink::sendRequest(int wParam, quint8 code, bool& flag) {
    flag = false;
    SendFrame(deviceForWParam(wParam), code, QByteArray(1, '\0'));
}

void DeviceLink::OnGetSerialNumber(int wParam) {
    sendRequest(wParam, cmdGetSerialNumber, SerialNumRcvd);
}

void DeviceLink::OnGetFirmwareVer(int wParam) {
    sendRequest(wParam, cmdGetFirmwareVer, FirmwareVerRcvd);
}

void DeviceLink::OnGetAPILevel(int wParam) {
    sendRequest(wParam, cmdGetAPILevel, APILevelRcvd);
}

void DeviceLink::OnDeviceConnect(int wParam) {
    // The device object is re-found after every wait and never used across one: a device
    // change handled inside the wait may delete it.
    const QPointer<platform::HidDevice> device = deviceForWParam(wParam);
    if (!device) return;
    // One handshake at a time. A poll tick during the wait may ask for another; the running
    // one restarts the poll timer when it ends, and a new tick then asks again if need be.
    if (m_handshakeRunning) return;
    m_handshakeRunning = true;
    const auto running = qScopeGuard([this] { m_handshakeRunning = false; });

    m_timerInterval.stop();
    const QString sent = QStringLiteral("Sent connection request");
    m_services.status.SbarInfoMsg(sent, -1);
    m_services.log.writeLogLine(sent);
    BoardTypeRcvd = SerialNumRcvd = APILevelRcvd = false;

    ReplyTimeout& timeout = m_services.timeout;
    const auto connected = [this] { return BoardTypeRcvd && SerialNumRcvd && APILevelRcvd; };
    // The board went away: no answer can come from it, and its unplug has been reported.
    const int unplugsBefore = m_controllerUnplugs;
    const auto gone = [&] { return m_controllerUnplugs != unplugsBefore; };
    // The reference changed without an unplug (a re-open after a device change failed).
    const auto lost = [&] { return deviceForWParam(wParam) != device.data(); };
    int attempts = 0;
    do {
        SendFrame(deviceForWParam(wParam), cmdGetBoardType, QByteArray(1, '\0'));
        timeout.StartTimeOut(periods::ReplyTimeOutMs);
        waitUntil([&] { return connected() || timeout.timerTimeOutExpired() || gone() || lost(); });
        if (timeout.timerTimeOutExpired()) ++attempts;
    } while (!connected() && !gone() && !lost() && attempts <= 3);

    if (gone()) {
        // A board that went away has been reported as unplugged; that message stays.
    } else if (connected()) {
        THIDInfo info;
        const platform::HidDevice* now = deviceForWParam(wParam);
        if (now && HIDDeviceList.FindHIDInfo(now->VendorID(), now->ProductID(), info)) {
            info.InitDone = true;
            HIDDeviceList.UpdateHIDInfo(info);
        }
        m_services.status.SbarInfoMsg(QStringLiteral("Connection complete"), -1);
        emit connectionComplete();
    } else {
        m_services.status.SbarInfoMsg(QStringLiteral("Unable to connect to device!"), -1);
        // The board is still attached but no longer reserved: take the known devices again,
        // as enumeration does, so the poll tick can retry.
        if (!deviceForWParam(wParam))
            m_hid.Enumerate(
                [this](platform::HidDevice* d, int index) { return OnEnumerate(d, index); });
    }
    startPollTimer();
    timeout.StopTimeOut();
}

// ---- Device poll tick

void DeviceLink::DevicePollTick() {
    bool taken = false;
    if (ActiveDevice) {
        taken = HIDDeviceList.initDone(ActiveDeviceIndex);
        if (!taken) post(link_message::DeviceConnect, 0);
    }
    if (!taken && BootloaderDevice) {
        taken = HIDDeviceList.initDone(known_devices::BootloaderIndex);
        if (!taken) post(link_message::BootLoader, 0);
    }
    if (taken && (ActiveDevice || BootloaderDevice)) m_timerInterval.stop();
}
