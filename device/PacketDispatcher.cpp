/*
 * Decodes each complete frame that the parser hands to the device link. bytesNeeded tells the
 * parser how many bytes to wait for, and ProcessPacket reads exactly that many for each known
 * code. It then updates the board identity fields and status panels, and hands awaited replies on
 * to the exchange engine. Replies that nothing awaits are drained and reported. The poll tick
 * posts connect or take-over messages until a present device's entry is marked InitDone, which the
 * board type reply does.
 */
#include "device/PacketDispatcher.h"

#include "core/LogFiles.h"
#include "core/Prompts.h"
#include "core/StatusBarModel.h"
#include "device/DeviceLink.h"
#include "platform/HidController.h"

namespace dispatch {

TFixtureType boardTypeDecision(const QString& boardTypeText) {
    // The prefix is 12 characters long, so the board's own characters start at index 12.
    const int boardStart = int(qstrlen(BoardTypePrefix)); // the 13th character
    // Board text that matches neither comparison gives ftyNONE.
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
        // A line counts as programmed when any of its bytes differs from the erased value 0xFF.
        programmed = programmed || byte != 0xFF;
    }
    if (programmed) bytes += QStringLiteral(" <----------");
    // The address is padded to at least four upper-case hex digits, so 0x20 becomes "0020:".
    return QStringLiteral("%1:").arg(address, 4, 16, QLatin1Char('0')).toUpper() + bytes;
}

QString acknowledgementText(quint8 cmd) {
    // Any code other than cmdACK gives the NAK text.
    return cmd == cmdACK ? QStringLiteral("ACK Received") : QStringLiteral("NAK Received");
}

bool isReply(quint8 cmd) {
    switch (cmd) {
    case cmdScriptRetrieve:
    case cmdACK:
    case cmdNAK:
    case cmdGetAPILevel:
    case cmdGetFirmwareVer:
    case cmdGetSerialNumber:
    case cmdGetBoardType:
        return true;
    default:
        return false;
    }
}

// Each count is the payload plus one end marker. For cmdGetBoardType with len 13, that is 1
// leading byte, 12 characters and the marker, which makes 14. A len of 0 or 1 gives 2.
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
        // A code that returns 0 is dispatched at once, and its bytes are left in the queue.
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
    // A reply counts as stray when it is a reply code but the exchange is not waiting for that
    // code.
    if (dispatch::isReply(cmd) && !m_exchange.answers(cmd)) {
        // Taken from the queue unread: a reply nothing asked for changes nothing.
        for (int i = dispatch::bytesRead(cmd, len); i > 0; --i)
            m_queue.GetQByte();
        // Any reply that nobody awaits keeps a settling link waiting for quiet.
        const QString strayLine = m_exchange.stray(cmd);
        if (cmd == cmdACK || cmd == cmdNAK) {
            // How the board answers a command that waits for nothing (a test, a serial number):
            // shown to whoever watches, and nothing else.
            status.SbarInfoMsg(dispatch::acknowledgementText(cmd), 0);
            emit acknowledgementReceived(cmd == cmdACK);
        } else {
            status.WriteDebugString(strayLine);
        }
        // The return skips take, so the exchange engine never sees a stray reply.
        return;
    }
    switch (cmd) {
    case cmdScriptRetrieve: {
        // The four bytes form a big-endian value, so 12 34 56 78 gives 0x12345678.
        quint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | m_queue.GetQByte();
        readEndMarker();
        emit controlValueReceived(value);
        break;
    }
    case cmdACK:
    case cmdNAK:
        // The single payload byte is read and discarded.
        m_queue.GetQByte();
        status.SbarInfoMsg(dispatch::acknowledgementText(cmd), 0);
        readEndMarker();
        break;
    case cmdGetAPILevel: {
        const quint8 usb = m_queue.GetQByte();
        const quint8 btle = m_queue.GetQByte();
        readEndMarker();
        setAPILevel_USB(usb);
        APILevel_BTLE = btle;
        break;
    }
    case cmdGetFirmwareVer: {
        // The prefix is set again on every reply, so a repeated reply replaces the text instead of
        // adding to it.
        FirmwareVerStr = QLatin1String(dispatch::FirmwareVerPrefix);
        const quint8 major = m_queue.GetQByte();
        const quint8 minor = m_queue.GetQByte();
        readEndMarker();
        FirmwareVerStr += QStringLiteral("%1.%2").arg(major).arg(minor);
        // Panel 1 combines this text with whatever SerialNumberStr holds at this moment.
        status.SbarInfoMsg(SerialNumberStr + QLatin1Char(' ') + FirmwareVerStr, 1);
        break;
    }
    case cmdGetSerialNumber:
        SerialNumberStr = QLatin1String(dispatch::SerialNumberPrefix);
        for (int i = 0; i < len; ++i) {
            const quint8 c = m_queue.GetQByte();
            // Every byte is consumed to stay in step with bytesRead, but only characters from '0'
            // to 'z' are kept.
            if (c >= '0' && c <= 'z') SerialNumberStr += QChar(c);
        }
        readEndMarker();
        break;
    case cmdGetBoardType: {
        // Once the board type reply arrives, the poll timer stops.
        m_timerInterval.stop();
        // The leading byte is skipped, and the loop then reads the remaining len - 1 bytes.
        m_queue.GetQByte();
        QString text = QLatin1String(dispatch::BoardTypePrefix);
        for (int i = 1; i < len; ++i) {
            const quint8 c = m_queue.GetQByte();
            if (c >= 0x20 && c <= 0x7E) text += QChar(c);
        }
        readEndMarker();
        status.SbarInfoMsg(text, -1);
        FixtureType = dispatch::boardTypeDecision(text);
        // A recognised type marks the active device's entry as InitDone, so later poll ticks post
        // no further connect messages.
        if (FixtureType != ftyNONE)
            HIDDeviceList.markInitDone(ActiveDeviceIndex, true);
        else
            status.SbarInfoMsg(QStringLiteral("Unrecognized USB system"), 1);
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
        // The next reply is logged 16 addresses on, so 0x0020 becomes 0x0030.
        FlashDumpAddr += 16;
        break;
    }
    default:
        // The payload stays in the queue and passes through the text path afterwards.
        status.SbarInfoMsg(QStringLiteral("Unknown Packet Processed (UPP) ") +
                               QStringLiteral("%1").arg(cmd, 2, 16, QLatin1Char('0')).toUpper(),
                           0);
        // This returns before take, so the exchange engine is not told about an unknown code.
        return;
    }
    // Handed on once its contents are in: the request's owner reads them from the link.
    if (dispatch::isReply(cmd)) m_exchange.take(cmd);
}

void DeviceLink::setAPILevel_USB(quint8 level) {
    // The level is stored whether or not the warning is shown.
    m_apiLevelUsb = level;
    // Called from the dispatcher: the box must not block dispatch (a board repeating the reply
    // would stack boxes without end), and one warning per connection is enough.
    if (level < dispatch::MinimumAPILevel && !m_apiLevelWarned) {
        // The flag is set before posting, so a reply that arrives while the box is queued cannot
        // post a second one.
        m_apiLevelWarned = true;
        m_services.prompts.postMessage(
            platform::Prompts::Kind::Confirmation,
            QStringLiteral("The USB API Level must be at least %1").arg(dispatch::MinimumAPILevel));
    }
}

// ---- The connection handshake

platform::HidDevice* DeviceLink::deviceForWParam(int wParam) const {
    // Any wParam other than 0 or 1 gives no device.
    switch (wParam) {
    case 0:
        return ActiveDevice;
    case 1:
        return SecondDevice;
    default:
        return nullptr;
    }
}

void DeviceLink::OnDeviceConnect(int wParam) {
    // A poll tick's message may still come after the program began closing.
    if (m_closing) return;
    m_handshake.start(wParam);
}

// ---- Device poll tick

void DeviceLink::DevicePollTick() {
    if (m_closing) return;
    bool taken = false;
    if (ActiveDevice) {
        // If the active device is present but not initialised, a connect message is posted. The
        // bootloader is then checked in the same tick, so both messages can be posted together.
        taken = HIDDeviceList.initDone(ActiveDeviceIndex);
        if (!taken) post(link_message::DeviceConnect, 0);
    }
    if (!taken && BootloaderDevice) {
        taken = HIDDeviceList.initDone(known_devices::BootloaderIndex);
        if (!taken) post(link_message::BootLoader, 0);
    }
    // While no present device's entry is InitDone, the timer keeps running and every tick posts
    // again.
    if (taken && (ActiveDevice || BootloaderDevice)) m_timerInterval.stop();
}
