#pragma once

#include "core/ProgramFolders.h"
#include "core/Timing.h"
#include "device/Commands.h"
#include "device/ConnectionHandshake.h"
#include "device/ControllerExchange.h"
#include "device/HIDInterface.h"
#include "device/SerialProcesses.h"
#include "platform/HidBackend.h"

#include <QEvent>
#include <QObject>
#include <QTimer>

namespace platform {
class HidController;
class HidDevice;
class Prompts;
} // namespace platform

class LogFiles;
class StatusMessages;

// A window message of the device link: posted to the link and handled from the event loop.
class LinkMessage : public QEvent {
public:
    static QEvent::Type eventType(int message) { return QEvent::Type(QEvent::User + message); }
    LinkMessage(int message, int wParam)
        : QEvent(eventType(message)), message(message), wParam(wParam) {}
    const int message;
    const int wParam;
};

// What the device link reaches of the rest of the program.
struct LinkServices {
    StatusMessages& status;
    LogFiles& log;
    platform::Prompts& prompts;
    Timing timing;
};

// The device link: the known-device table, the device references, the receive queue and
// parser, the dispatcher with the board's identity, the exchange engine and the connection
// handshake. One object for the whole run; everything on it runs on the UI thread, and nothing
// on it waits: replies, timers and device events drive it from the event loop.
class DeviceLink : public QObject, private PacketSink {
    Q_OBJECT
public:
    DeviceLink(LinkServices services, platform::HidController& hid, QObject* parent = nullptr);
    ~DeviceLink() override;

    // ---- Known devices and attachment
    HIDDeviceTable HIDDeviceList;
    int ActiveDeviceIndex = 0;
    int SecondDeviceIndex = 0;

    platform::HidDevice* ActiveDevice = nullptr;
    platform::HidDevice* SecondDevice = nullptr;
    platform::HidDevice* BootloaderDevice = nullptr;
    platform::HidDevice* WriteTarget = nullptr;

    // Sets the device references to none (a creation step of the main window).
    void clearDeviceReferences();

    void OnArrival(platform::HidDevice* device);
    void OnDeviceChange();
    bool OnEnumerate(platform::HidDevice* device, int index);
    void OnDeviceUnplug(platform::HidDevice* device);
    void OnDeviceData(platform::HidDevice* device, quint8 reportId, const QByteArray& data);
    // A known device is present but cannot be opened: says which, where and what to do, in
    // the status bar and the console, once per arrival.
    void OnOpenFailed(platform::HidDevice* device, const platform::HidOpenError& error);
    // "<name> at <node>: <why> - <what to do>"
    static QString openFailureText(const QString& name, const QString& node,
                                   const platform::HidOpenError& error);
    // The udev rule that gives the logged-in user access, as the permission advice names it.
    QString udevRulePath = QString::fromLatin1(program_folders::UdevRuleName);

    // ---- Receive queue, parser and report writer
    void InitRxQueue(int requestedSize);
    RxQueue& rxQueue() { return m_queue; }
    const FrameParser& parser() const { return m_parser; }
    bool BootloaderMode = false;

    void OnPacketRx(int count);

    // ---- The bootloader's side ($040A and $040B)
    // Takes the attached bootloader over: marks its entry, writes "Bootloader Started", switches
    // the bootloader mode on and emits bootloaderTakenOver.
    void OnBootLoader();
    // Hands every whole 64-byte packet in the queue to bootPacketReceived; a rest stays queued.
    void OnBootPacketRx(int count);
    // "Firmware Upgrade" with the bootloader attached: takes it over if the poll has not yet;
    // if it has (its upgrade window was closed), says so in the console and emits
    // bootloaderTakenOver again, so that the window opens again. False without a bootloader.
    bool ReopenBootloader();

    // Writes one output report to WriteTarget: report ID, the first min(count, 64) bytes, zero
    // padding to the output report length. WriteTarget is none afterwards, whatever happened.
    bool WriteHIDReport(const QByteArray& bytes, quint8 reportId);

    // The calling order of every framed sender: nothing when `device` is none, otherwise
    // WriteTarget, BuildPacket and WriteHIDReport with report ID 0. Returns whether it was sent.
    bool SendFrame(platform::HidDevice* device, quint8 code, const QByteArray& payload);
    bool SendToActiveDevice(quint8 code, const QByteArray& payload) {
        return SendFrame(ActiveDevice, code, payload);
    }

    // ---- Exchanges
    ControllerExchange& exchange() { return m_exchange; }
    // A command that waits for no reply (the service commands, the factory reset): written to
    // the active device at once, whatever request is on the wire, and never queued behind one.
    // Without an active device nothing is sent and nothing said. A failed write is said in
    // panel 0 and the console, named by `what` (the control's caption). Whatever the board
    // answers is handled by the dispatcher: an acknowledgement is shown ("ACK Received") and
    // changes nothing.
    enum class CommandSent { Sent, NoBoard, WriteFailed };
    CommandSent sendCommand(quint8 code, const QByteArray& payload, const QString& what);
    // The program is closing: the handshake and every request end, and the poll timer stops.
    // Nothing starts afterwards: no handshake, no take-over of a bootloader, no request.
    void shutDown();

    // ---- Board identity and flags
    TFixtureType FixtureType = ftyNONE;
    QString SerialNumberStr;
    QString FirmwareVerStr;
    quint8 APILevel_USB() const { return m_apiLevelUsb; }
    // Stores the level; below the minimum it also shows the API level message box.
    void setAPILevel_USB(quint8 level);
    // Stores the level as it is, without the check (start-up).
    void initAPILevel_USB(quint8 level) { m_apiLevelUsb = level; }
    quint8 APILevel_BTLE = 0;

    // 32 bits wide; after 0xFFFFFFF0 the next reply wraps round to 0.
    quint32 FlashDumpAddr = 0;

    // ---- Messages and the handshake
    void post(int message, int wParam = 0);
    // The connection handshake (message $0405).
    void OnDeviceConnect(int wParam);
    bool handshakeRunning() const { return m_handshake.isRunning(); }
    ConnectionHandshake& handshake() { return m_handshake; }
    void DevicePollTick();
    QTimer& timerInterval() { return m_timerInterval; }

signals:
    // The handshake has finished with "Connection complete": board type, serial number and API
    // level have arrived and no request of the handshake is outstanding.
    void connectionComplete();
    // A handshake has ended: connected, or not (unanswered, board gone, cancelled).
    void handshakeEnded(bool connected);
    // cmdACK (true) or cmdNAK (false) arrived while no request awaited one, after its
    // "ACK Received" or "NAK Received": the answer to a command that waits for nothing.
    void acknowledgementReceived(bool acknowledged);
    // A control value of a script read back from the board (cmdScriptRetrieve).
    void controlValueReceived(quint32 value);
    // The bootloader device has gone; the upgrade window closes on it.
    void bootloaderRemoved();
    // A known device could not be opened; `message` is what the status bar shows.
    void openFailed(const QString& message, platform::HidOpenError::Reason reason);
    // The bootloader has been taken over; the upgrade window opens on it.
    void bootloaderTakenOver();
    // One 64-byte report of the bootloader, from the receive queue.
    void bootPacketReceived(const QByteArray& packet);

protected:
    void customEvent(QEvent* event) override;

private:
    friend class ConnectionHandshake;

    int bytesNeeded(quint8 cmd, quint8 len) const override;
    void ProcessPacket(quint8 cmd, quint8 len) override;
    void readEndMarker() { m_queue.GetQByte(); }
    platform::HidDevice* deviceForWParam(int wParam) const;
    void writeDump();
    void startPollTimer();
    // The known devices taken again, as enumeration takes them.
    void reserveKnownDevices();
    void changeDevices();
    void runPendingDeviceChange();
    // Whether a report that came in bootloader mode goes into the queue: only whole replies do.
    bool takesBootReport(const QByteArray& data);

    LinkServices m_services;
    platform::HidController& m_hid;
    RxQueue m_queue;
    FrameParser m_parser;
    bool m_overflowReported = false;
    bool m_deviceChangePending = false; // waits for the request on the wire to end
    bool m_apiLevelWarned = false;      // the low API level box of this connection has been shown
    bool m_closing = false;
    quint8 m_apiLevelUsb = 1;
    QTimer m_timerInterval;
    ControllerExchange m_exchange;
    ConnectionHandshake m_handshake;
};
