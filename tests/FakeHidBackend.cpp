/*
 * Keeps devices for tests in a list held in memory. plug and add create shared Device records,
 * presentDevices lists their info, and open binds the input handlers and returns a FakeChannel
 * that shares the record. Writes through a channel are recorded in written and passed on to
 * onWrite. sendReport delivers input only while a channel is open, and destroying the channel
 * marks the device closed.
 */
#include "tests/FakeHidBackend.h"

#include <algorithm>

namespace {
// Holds the Device by shared_ptr, so the record outlives an unplug while the channel is still
// open.
class FakeChannel : public platform::HidChannel {
public:
    explicit FakeChannel(std::shared_ptr<FakeHidBackend::Device> device)
        : m_device(std::move(device)) {}
    // Clearing open makes sendReport drop any later input reports.
    ~FakeChannel() override { m_device->open = false; }
    bool write(const QByteArray& report) override {
        // A failing write is neither recorded nor passed to onWrite.
        if (m_device->failWrites) return false;
        m_device->written.append(report);
        if (m_device->onWrite) m_device->onWrite(report);
        return true;
    }

private:
    std::shared_ptr<FakeHidBackend::Device> m_device;
};
} // namespace

void FakeHidBackend::Device::sendReport(const QByteArray& bytes) const {
    // Pads to 64 bytes with zeros and hands the result to the handler with report ID 0. Input that
    // is already longer is passed on whole.
    if (open) handlers.report(0, bytes.leftJustified(64, '\0'));
}

std::shared_ptr<FakeHidBackend::Device> FakeHidBackend::plug(quint16 vendorId, quint16 productId,
                                                             int outputReportLength) {
    // Keys come from a counter (fake:0, fake:1, and so on), so each plugged device gets a key no
    // earlier one used.
    auto device =
        add(QStringLiteral("fake:%1").arg(m_nextKey++), QStringLiteral("fake %1").arg(productId),
            vendorId, productId, outputReportLength);
    if (onDeviceSetChanged) onDeviceSetChanged();
    return device;
}

// The device leaves the list, but anyone still holding the shared_ptr keeps the record alive.
void FakeHidBackend::unplug(const std::shared_ptr<Device>& device) {
    remove(device->info.key);
    if (onDeviceSetChanged) onDeviceSetChanged();
}

std::shared_ptr<FakeHidBackend::Device> FakeHidBackend::add(const QString& key,
                                                            const QString& productName,
                                                            quint16 vendorId, quint16 productId,
                                                            int outputReportLength) {
    auto device = std::make_shared<Device>();
    device->info.key = key;
    device->info.vendorId = vendorId;
    device->info.productId = productId;
    device->info.productName = productName;
    device->info.outputReportLength = outputReportLength;
    m_devices.push_back(device);
    return device;
}

void FakeHidBackend::remove(const QString& key) {
    std::erase_if(m_devices, [&key](const auto& device) { return device->info.key == key; });
}

std::shared_ptr<FakeHidBackend::Device> FakeHidBackend::device(const QString& key) const {
    auto it = std::find_if(m_devices.begin(), m_devices.end(),
                           [&key](const auto& device) { return device->info.key == key; });
    return it == m_devices.end() ? nullptr : *it;
}

std::vector<platform::HidDeviceInfo> FakeHidBackend::presentDevices() {
    std::vector<platform::HidDeviceInfo> infos;
    for (const auto& device : m_devices)
        infos.push_back(device->info);
    return infos;
}

std::unique_ptr<platform::HidChannel> FakeHidBackend::open(const platform::HidDeviceInfo& info,
                                                           platform::HidInputHandlers handlers) {
    const std::shared_ptr<Device> found = device(info.key);
    // failOpen and unknown keys are checked first, so these failures do not use up failNextOpens.
    if (failOpen || !found) return nullptr;
    if (failNextOpens > 0) {
        --failNextOpens;
        return nullptr;
    }
    // Opening again replaces the earlier handlers and increases opens.
    found->handlers = std::move(handlers);
    found->open = true;
    ++found->opens;
    return std::make_unique<FakeChannel>(found);
}
