#pragma once

#include "platform/HidBackend.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <vector>

// A scripted HID backend: devices are plugged and unplugged by the test, writes are recorded
// and input reports are handed in by the test.
class FakeHidBackend : public platform::HidBackend {
public:
    struct Device {
        platform::HidDeviceInfo info;
        QList<QByteArray> written;  // whole output reports, report ID first
        platform::HidInputHandlers handlers;
        bool open = false;
        bool failWrites = false;

        // One input report as the board sends it: 64 data bytes after report ID 0.
        void sendReport(const QByteArray& bytes) const {
            if (open) handlers.report(0, bytes.leftJustified(64, '\0'));
        }
    };

    std::shared_ptr<Device> plug(quint16 vendorId, quint16 productId, int outputReportLength = 65);
    void unplug(const std::shared_ptr<Device>& device);

    std::vector<platform::HidDeviceInfo> presentDevices() override;
    std::unique_ptr<platform::HidChannel> open(const platform::HidDeviceInfo& info,
                                               platform::HidInputHandlers handlers) override;

private:
    std::vector<std::shared_ptr<Device>> m_devices;
    int m_nextKey = 0;
};
