/*
 * Plays the HID backend for tests. plug creates a device with a fresh key and tells the listener
 * that the set changed; open finds a present device by key, stores its input handlers and marks it
 * open; the returned channel records each written report. The test, the backend's list and the
 * channel share each device, so it outlives an unplug. Both unplug and the channel's destruction
 * mark it closed, after which sendReport drops input.
 */
#include "tests/core/FakeHidBackend.h"

#include <algorithm>

namespace {
class FakeChannel : public platform::HidChannel {
public:
    explicit FakeChannel(std::shared_ptr<FakeHidBackend::Device> device)
        : m_device(std::move(device)) {}
    // Once the channel is gone, reports from the test no longer reach the handlers of a link that
    // dropped it.
    ~FakeChannel() override { m_device->open = false; }
    bool write(const QByteArray& report) override {
        // With failWrites set, a test makes every write fail, and the failed reports are not
        // recorded.
        if (m_device->failWrites) return false;
        m_device->written.append(report);
        return true;
    }

private:
    std::shared_ptr<FakeHidBackend::Device> m_device;
};
} // namespace

std::shared_ptr<FakeHidBackend::Device> FakeHidBackend::plug(quint16 vendorId, quint16 productId,
                                                             int outputReportLength) {
    auto device = std::make_shared<Device>();
    // The counter never goes back, so two devices with the same IDs, or a device plugged again,
    // get distinct keys.
    device->info.key = QStringLiteral("fake:%1").arg(m_nextKey++);
    device->info.vendorId = vendorId;
    device->info.productId = productId;
    device->info.productName = QStringLiteral("fake %1").arg(productId);
    device->info.outputReportLength = outputReportLength;
    m_devices.push_back(device);
    if (onDeviceSetChanged) onDeviceSetChanged();
    return device;
}

void FakeHidBackend::unplug(const std::shared_ptr<Device>& device) {
    // Removes only this device from the list. The shared pointer held by the test keeps it alive.
    std::erase(m_devices, device);
    device->open = false;
    if (onDeviceSetChanged) onDeviceSetChanged();
}

std::vector<platform::HidDeviceInfo> FakeHidBackend::presentDevices() {
    std::vector<platform::HidDeviceInfo> infos;
    for (const auto& device : m_devices) infos.push_back(device->info);
    return infos;
}

std::unique_ptr<platform::HidChannel> FakeHidBackend::open(const platform::HidDeviceInfo& info,
                                                           platform::HidInputHandlers handlers) {
    auto it = std::find_if(m_devices.begin(), m_devices.end(),
                           [&](const auto& device) { return device->info.key == info.key; });
    // A device that was already unplugged is not found and gives no channel.
    if (it == m_devices.end()) return nullptr;
    (*it)->handlers = std::move(handlers);
    (*it)->open = true;
    return std::make_unique<FakeChannel>(*it);
}
