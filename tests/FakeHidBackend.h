#pragma once

#include "platform/HidBackend.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>
#include <vector>

// A scripted HID backend: the test plugs and unplugs devices, reads what was written to them
// and hands in their input reports.
class FakeHidBackend : public platform::HidBackend {
public:
    struct Device {
        platform::HidDeviceInfo info;
        QList<QByteArray> written; // whole output reports, report ID first
        platform::HidInputHandlers handlers;
        bool open = false;
        bool failWrites = false;
        int opens = 0;
        // Called with each report written (report ID first) after it is recorded; a device
        // played by the test answers from here.
        std::function<void(const QByteArray& report)> onWrite;

        // One input report as the board sends it: 64 data bytes after report ID 0.
        void sendReport(const QByteArray& bytes) const;
    };

    // Plugs a device in and tells the controller at once, as a backend watching the system does.
    std::shared_ptr<Device> plug(quint16 vendorId, quint16 productId, int outputReportLength = 65);
    void unplug(const std::shared_ptr<Device>& device);

    // Adds or removes a device quietly: the controller learns of it at its next scan.
    std::shared_ptr<Device> add(const QString& key, const QString& productName = {},
                                quint16 vendorId = 0x04D8, quint16 productId = 0x003C,
                                int outputReportLength = 65);
    void remove(const QString& key);
    void notify() { onDeviceSetChanged(); }

    std::shared_ptr<Device> device(const QString& key) const;
    bool failOpen = false;
    int failNextOpens = 0; // so many opens fail, then they succeed again

    std::vector<platform::HidDeviceInfo> presentDevices() override;
    std::unique_ptr<platform::HidChannel> open(const platform::HidDeviceInfo& info,
                                               platform::HidInputHandlers handlers) override;

private:
    std::vector<std::shared_ptr<Device>> m_devices;
    int m_nextKey = 0;
};
