#include "device/DeviceLink.h"

#include "core/Console.h"
#include "core/StatusBarModel.h"
#include "platform/HidController.h"

namespace {
constexpr int BootPacketSize = 64;
constexpr const char* BootloaderStarted = "Bootloader Started";
constexpr const char* BootloaderReopened =
    "Bootloader still attached: the Firmware Upgrade window opens again";
} // namespace

void DeviceLink::OnBootLoader() {
    // A message posted before the bootloader went away, or before the program began closing,
    // finds nothing to take over.
    if (!BootloaderDevice || m_closing) return;
    THIDInfo info;
    if (!HIDDeviceList.FindHIDInfo(BootloaderDevice->VendorID(), BootloaderDevice->ProductID(),
                                   info))
        return;
    info.InitDone = true;
    HIDDeviceList.UpdateHIDInfo(info);
    m_services.status.console().append(BootloaderStarted);
    // Bytes still queued came from the controller: dropped, so every bootloader report starts a
    // packet of its own.
    m_queue.InitRxQueue(m_queue.RxQueueSize());
    m_parser.reset();
    BootloaderMode = true;
    emit bootloaderTakenOver();
}

bool DeviceLink::ReopenBootloader() {
    if (!BootloaderDevice) return false;
    if (!BootloaderMode) {
        OnBootLoader();
        return BootloaderMode;
    }
    m_services.status.console().append(BootloaderReopened);
    emit bootloaderTakenOver();
    return true;
}

bool DeviceLink::takesBootReport(const QByteArray& data) {
    // The queue is read in whole replies: part of one would put every later reply out of step.
    if (data.size() != BootPacketSize) {
        m_services.status.console().append(
            QStringLiteral("Bootloader report of %1 bytes dropped: a reply has %2")
                .arg(data.size())
                .arg(BootPacketSize));
        return false;
    }
    if (m_queue.freeSpace() < BootPacketSize) {
        m_services.status.console().append(
            QStringLiteral("Receive queue full: bootloader report dropped"));
        return false;
    }
    return true;
}

void DeviceLink::OnBootPacketRx(int /*count*/) {
    while (m_queue.QCount() >= BootPacketSize) {
        QByteArray packet(BootPacketSize, '\0');
        for (char& byte : packet)
            byte = char(m_queue.GetQByte());
        emit bootPacketReceived(packet);
    }
}
