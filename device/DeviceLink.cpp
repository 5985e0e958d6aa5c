/*
 * Links the HID controller's signals to the program's device state. Arrivals and device changes
 * reserve the known devices into the active, second and bootloader references. Unplugs clear those
 * references and end the requests and handshake of the gone device. Incoming reports are queued
 * and handed to the parser through posted events. Every outgoing frame, including each request the
 * exchange writes, goes through SendFrame, which sets WriteTarget for WriteHIDReport to use up. A
 * device change that comes while a request is on the wire waits for the exchange's wireFree
 * signal.
 */
#include "device/DeviceLink.h"

#include "core/LogFiles.h"
#include "core/StatusBarModel.h"
#include "platform/HidController.h"

#include <QCoreApplication>

#include <utility>

namespace {
constexpr const char* BootloaderAttached = "Bootloader attached";
}

// The exchange's writer is SendFrame, so each request is written to the device it names. The
// handshake's end becomes connectionComplete (only when connected) and handshakeEnded.
DeviceLink::DeviceLink(LinkServices services, platform::HidController& hid, QObject* parent)
    : QObject(parent), m_services(services), m_hid(hid),
      m_parser(
          m_queue, *this, [this](const QString& line) { m_services.status.WriteDebugString(line); },
          [this] { writeDump(); }),
      m_exchange([this](platform::HidDevice* device, quint8 code,
                        const QByteArray& payload) { return SendFrame(device, code, payload); },
                 services.timing),
      m_handshake(*this, services.timing) {
    m_timerInterval.setInterval(m_services.timing.ms(periods::DevicePollMs));
    // wireFree comes after a request has left the wire but before its completion runs and the next
    // one is sent, so a deferred device change runs while nothing is on its way back.
    connect(&m_exchange, &ControllerExchange::wireFree, this, &DeviceLink::runPendingDeviceChange);
    connect(&m_handshake, &ConnectionHandshake::ended, this, [this](bool connected) {
        if (connected) emit connectionComplete();
        emit handshakeEnded(connected);
    });
    connect(&m_timerInterval, &QTimer::timeout, this, &DeviceLink::DevicePollTick);
    connect(&hid, &platform::HidController::OnArrival, this, &DeviceLink::OnArrival);
    connect(&hid, &platform::HidController::OnDeviceUnplug, this, &DeviceLink::OnDeviceUnplug);
    connect(&hid, &platform::HidController::OnDeviceChange, this, &DeviceLink::OnDeviceChange);
    connect(&hid, &platform::HidController::OnDeviceData, this, &DeviceLink::OnDeviceData);
    connect(&hid, &platform::HidController::OnOpenFailed, this, &DeviceLink::OnOpenFailed);
    // OnDeviceDataError is left unconnected: a failed read shows up as the device's removal.
}

DeviceLink::~DeviceLink() = default;

void DeviceLink::clearDeviceReferences() {
    WriteTarget = ActiveDevice = SecondDevice = BootloaderDevice = nullptr;
}

void DeviceLink::post(int message, int wParam) {
    // Posting defers the handler to the event loop, so a report is never parsed inside the HID
    // signal that brought it; Qt takes ownership of the event.
    QCoreApplication::postEvent(this, new LinkMessage(message, wParam));
}

void DeviceLink::customEvent(QEvent* event) {
    // Custom events that are not LinkMessage are ignored.
    const auto* msg = dynamic_cast<LinkMessage*>(event);
    if (!msg) return;
    switch (msg->message) {
    case link_message::PacketRx:
        OnPacketRx(msg->wParam);
        break;
    case link_message::DeviceConnect:
        OnDeviceConnect(msg->wParam);
        break;
    case link_message::BootLoader:
        OnBootLoader();
        break;
    case link_message::BootPacketRx:
        OnBootPacketRx(msg->wParam);
        break;
    default:
        // $0409 has no action.
        break;
    }
}

// ---- Attachment

void DeviceLink::OnArrival(platform::HidDevice* device) {
    THIDInfo info;
    if (HIDDeviceList.FindHIDInfo(device->VendorID(), device->ProductID(), info))
        m_services.status.SbarInfoMsg(info.Info + QStringLiteral(" plugged in"), -1);
}

void DeviceLink::OnDeviceChange() {
    // Taking the devices again closes and reopens them, which drops whatever report is on its
    // way in: the reply to a request on the wire would be lost and the request sent again (a
    // script value stored twice). The change waits for that request's end.
    if (m_exchange.onWire()) {
        // Cleared and acted on by runPendingDeviceChange at the next wireFree; an unplug also
        // clears it, since its own change follows.
        m_deviceChangePending = true;
        return;
    }
    changeDevices();
}

void DeviceLink::runPendingDeviceChange() {
    // Reads and clears the flag in one step, so a later wireFree without a new waiting change does
    // nothing.
    if (std::exchange(m_deviceChangePending, false)) changeDevices();
}

void DeviceLink::reserveKnownDevices() {
    m_hid.Enumerate(
        [this](platform::HidDevice* device, int index) { return OnEnumerate(device, index); });
}

void DeviceLink::changeDevices() {
    // Every held device is checked in before enumerating, so OnEnumerate can check them out again
    // by index.
    for (platform::HidDevice** ref : {&ActiveDevice, &SecondDevice, &BootloaderDevice})
        if (*ref) m_hid.CheckIn(*ref);

    reserveKnownDevices();

    // Each reserved device leaves the status bar's simple mode, and one whose list entry has not
    // finished init restarts the poll timer, whose tick leads to a handshake.
    const std::pair<platform::HidDevice*, int> taken[] = {
        {ActiveDevice, ActiveDeviceIndex},
        {SecondDevice, SecondDeviceIndex},
        {BootloaderDevice, known_devices::BootloaderIndex},
    };
    for (const auto& [device, index] : taken) {
        if (!device) continue;
        if (!HIDDeviceList.initDone(index)) startPollTimer();
        m_services.status.bar().setSimpleMode(false);
    }
    // Ends a running handshake whose device is no longer reserved.
    m_handshake.referencesChanged();
    // The panels show now: they say what is attached, not what a controller that has gone
    // said last.
    if (BootloaderDevice) m_services.status.bar().setPanelText(0, BootloaderAttached);
}

// Returns true for every device, known or not, so the enumeration goes on over all of them; only
// devices found in HIDDeviceList are checked out, and their name picks the reference.
bool DeviceLink::OnEnumerate(platform::HidDevice* device, int index) {
    THIDInfo info;
    if (!HIDDeviceList.FindHIDInfo(device->VendorID(), device->ProductID(), info)) return true;
    platform::HidDevice* taken = m_hid.CheckOutByIndex(index);
    if (info.Info == QLatin1String(known_devices::BootloaderName))
        BootloaderDevice = taken;
    else if (info.Info == QLatin1String(known_devices::ControllerSlots[0].name))
        ActiveDevice = taken;
    else if (info.Info == QLatin1String(known_devices::ControllerSlots[1].name))
        SecondDevice = taken;
    return true;
}

void DeviceLink::OnDeviceUnplug(platform::HidDevice* device) {
    THIDInfo info;
    if (!HIDDeviceList.FindHIDInfo(device->VendorID(), device->ProductID(), info)) return;
    // The scan that reports an unplug raises OnDeviceChange right after it.
    m_deviceChangePending = false;
    StatusBarModel& bar = m_services.status.bar();
    if (info.Info == QLatin1String(known_devices::ControllerSlots[0].name)) {
        ActiveDevice = nullptr;
        // Its messages, serial number and firmware version went with it.
        bar.setPanelText(0, QString());
        bar.setPanelText(1, QString());
    }
    // The API level warning may show again for any known device but the bootloader.
    if (info.Info != QLatin1String(known_devices::BootloaderName)) m_apiLevelWarned = false;
    if (info.Info == QLatin1String(known_devices::BootloaderName)) {
        BootloaderDevice = nullptr;
        BootloaderMode = false;
        if (bar.panelText(0) == QLatin1String(BootloaderAttached)) bar.setPanelText(0, QString());
        emit bootloaderRemoved();
    }
    // InitDone is cleared in the list entry, so the restarted poll timer treats the board as not
    // yet taken over.
    info.InitDone = false;
    HIDDeviceList.UpdateHIDInfo(info);
    // The write target and fixture type are reset whichever known device left.
    WriteTarget = nullptr;
    FixtureType = ftyNONE;
    bar.setSimpleMode(true);
    startPollTimer();
    m_services.status.SbarInfoMsg(info.Info + QStringLiteral(" unplugged"), -1);
    // Whatever was asked of the board ends now, each with its own message after this one.
    m_exchange.deviceGone(device);
    m_handshake.deviceGone(device);
}

// Example: name X at node N with reason Busy gives "X at N: in use by another program - close it,
// plug in again"; reason Other ends the switch and falls back to the error's own detail.
QString DeviceLink::openFailureText(const QString& name, const QString& node,
                                    const platform::HidOpenError& error) {
    // Short enough for the status bar: the device, the node, the cause, the remedy.
    const QString where = QStringLiteral("%1 at %2").arg(name, node);
    switch (error.reason) {
    case platform::HidOpenError::Reason::PermissionDenied:
        return where + QStringLiteral(": no permission - install %1")
                           .arg(QString::fromLatin1(program_folders::UdevRuleName));
    case platform::HidOpenError::Reason::Busy:
        return where + QStringLiteral(": in use by another program - close it, plug in again");
    case platform::HidOpenError::Reason::Other:
        break;
    }
    return where + QStringLiteral(" cannot be opened: ") + error.detail;
}

void DeviceLink::OnOpenFailed(platform::HidDevice* device, const platform::HidOpenError& error) {
    THIDInfo info;
    if (!HIDDeviceList.FindHIDInfo(device->VendorID(), device->ProductID(), info)) return;
    const QString message = openFailureText(info.Info, device->info().key, error);
    m_services.status.SbarInfoMsg(message, -1);
    // Only a permission failure adds the full install commands to the debug console; the status
    // bar keeps the short line.
    if (error.reason == platform::HidOpenError::Reason::PermissionDenied)
        m_services.status.WriteDebugString(
            QStringLiteral("To install it: sudo cp %1 /etc/udev/rules.d/ && sudo udevadm control "
                           "--reload && sudo udevadm trigger")
                .arg(udevRulePath));
    emit openFailed(message, error.reason);
}

void DeviceLink::OnDeviceData(platform::HidDevice* device, quint8 /*reportId*/,
                              const QByteArray& data) {
    THIDInfo info;
    if (!HIDDeviceList.FindHIDInfo(device->VendorID(), device->ProductID(), info)) return;
    // In bootloader mode a report that takesBootReport refuses is dropped before it reaches the
    // queue.
    if (BootloaderMode && !takesBootReport(data)) return;
    // append returns the bytes it stored. Example: a 64-byte report with 10 bytes free stores 10.
    // The message is written once, and the flag stays set until a report fits whole. The posted
    // count is the stored count, so the parser reads only what was queued.
    const int stored = m_queue.append(data);
    if (stored < data.size()) {
        // Unread bytes are never overwritten; say so once per overflow, not once per report.
        if (!m_overflowReported)
            m_services.status.WriteDebugString(
                QStringLiteral("Receive queue full: received data dropped"));
        m_overflowReported = true;
    } else {
        m_overflowReported = false;
    }
    post(BootloaderMode ? link_message::BootPacketRx : link_message::PacketRx, stored);
}

// ---- Receive path and report writer

void DeviceLink::InitRxQueue(int requestedSize) {
    // Resetting the queue also leaves bootloader mode, so reports go back to the normal parser.
    m_queue.InitRxQueue(requestedSize);
    BootloaderMode = false;
}

void DeviceLink::OnPacketRx(int count) {
    m_parser.ProcessRxData(count);
}

void DeviceLink::writeDump() {
    m_services.log.writeLogText(m_queue.DumpQ());
}

bool DeviceLink::WriteHIDReport(const QByteArray& bytes, quint8 reportId) {
    // The target is used up by each write: a second call without a new target fails.
    platform::HidDevice* target = WriteTarget;
    WriteTarget = nullptr;
    if (!target) return false;
    const int count = std::min<int>(bytes.size(), MaxReportData);
    // Layout is the report ID byte, then the data, cut to MaxReportData and to the report length
    // minus one; the rest stays zero. With a length of 0, no ID is written and fits is max(0,
    // min(count, -1)) = 0.
    const int length = target->OutputReportByteLength();
    QByteArray report(length, '\0');
    if (length > 0) report[0] = char(reportId);
    const int fits = std::max(0, std::min(count, length - 1));
    std::copy_n(bytes.constData(), fits, report.data() + 1);
    return target->WriteFile(report);
}

bool DeviceLink::SendFrame(platform::HidDevice* device, quint8 code, const QByteArray& payload) {
    // A null device fails without touching WriteTarget.
    if (!device) return false;
    WriteTarget = device;
    return WriteHIDReport(BuildPacket(code, payload), 0);
}

void DeviceLink::startPollTimer() {
    m_timerInterval.start();
}

DeviceLink::CommandSent DeviceLink::sendCommand(quint8 code, const QByteArray& payload,
                                                const QString& what) {
    // Goes straight to the active device, past the exchange's queue; the hold on the ACK and NAK
    // codes is placed only after a write that went out.
    if (!ActiveDevice) return CommandSent::NoBoard;
    if (!SendFrame(ActiveDevice, code, payload)) {
        m_services.status.SbarInfoMsg(QStringLiteral("Writing %1 to the board failed").arg(what),
                                      0);
        return CommandSent::WriteFailed;
    }
    // A board may acknowledge it: that answer belongs to no request, so the script transfer's
    // init and lines, which are answered with the same codes, wait for it.
    m_exchange.holdForUnawaited({cmdACK, cmdNAK});
    return CommandSent::Sent;
}

void DeviceLink::shutDown() {
    // After close, every request ends as Cancelled, and so does any submitted later. Stopping the
    // poll timer keeps a tick from starting a new handshake.
    m_closing = true;
    m_handshake.cancel();
    m_exchange.close();
    m_timerInterval.stop();
}
