#include "platform/HidController.h"

#include "platform/HidTrace.h"

#include <QScopeGuard>

#include <algorithm>

namespace platform {

HidDevice::HidDevice(HidDeviceInfo info, QObject* parent)
    : QObject(parent), m_info(std::move(info)) {}

HidDevice::~HidDevice() = default;

bool HidDevice::WriteFile(const QByteArray& report, int* written) {
    if (written) *written = 0;
    if (!m_channel) return false;
    if (!m_channel->write(report)) return false;
    if (written) *written = int(report.size());
    if (m_trace)
        m_trace->record(HidTrace::Direction::Out,
                        HidTrace::deviceName(m_info.productName, m_info.vendorId, m_info.productId),
                        report);
    return true;
}

HidController::HidController(std::unique_ptr<HidBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)) {}

HidController::~HidController() {
    m_backend->onDeviceSetChanged = nullptr;
    // The devices are children and outlive m_backend; their channels must not.
    for (HidDevice* device : m_devices)
        device->m_channel.reset();
}

void HidController::start() {
    // Queued: a backend may notice a change from inside one of our event handlers, and the
    // scan must not run nested in it.
    m_backend->onDeviceSetChanged = [this] {
        if (m_rescanQueued) return;
        m_rescanQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_rescanQueued = false;
                rescan();
            },
            Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(this, &HidController::rescan, Qt::QueuedConnection);
}

void HidController::setTrace(HidTrace* trace) {
    m_trace = trace;
    for (HidDevice* device : m_devices)
        device->m_trace = trace;
}

void HidController::Enumerate(const std::function<bool(HidDevice*, int)>& handler) {
    // A handler may force a scan; walk the list as it was when enumeration began.
    const std::vector<HidDevice*> devices = m_devices;
    for (int index = 0; index < int(devices.size()); ++index) {
        if (!handler(devices[index], index)) break;
    }
}

HidDevice* HidController::CheckOutByIndex(int index) {
    if (index < 0 || index >= deviceCount()) return nullptr;
    HidDevice* device = m_devices[index];
    if (device->m_channel) return device;

    // The channel belongs to the device and is closed before the device goes, and a closed
    // channel calls nothing, so the handlers may hold the plain pointer.
    HidInputHandlers handlers;
    handlers.report = [this, device](quint8 reportId, const QByteArray& data) {
        if (m_trace) {
            const HidDeviceInfo& info = device->m_info;
            m_trace->record(HidTrace::Direction::In,
                            HidTrace::deviceName(info.productName, info.vendorId, info.productId),
                            QByteArray(1, char(reportId)) + data);
        }
        emit OnDeviceData(device, reportId, data);
    };
    handlers.error = [this, device](int errorCode) { emit OnDeviceDataError(device, errorCode); };

    device->m_channel = m_backend->open(device->m_info, std::move(handlers));
    if (device->m_channel) return device;
    // Every device change opens the known devices again; a device that stays unopenable is
    // reported when it has arrived, not at every change.
    const bool firstFailure = !device->m_openError;
    device->m_openError = m_backend->lastOpenError();
    if (firstFailure) emit OnOpenFailed(device, *device->m_openError);
    return nullptr;
}

void HidController::CheckIn(HidDevice*& device) {
    if (device) device->m_channel.reset();
    device = nullptr;
}

void HidController::rescan() {
    // A handler that asks for a scan while one runs gets it once this one is done, so the
    // events of one scan are never interleaved with those of another.
    if (m_scanning) {
        m_rescanPending = true;
        return;
    }
    m_scanning = true;
    const auto done = qScopeGuard([this] { m_scanning = false; });
    do {
        m_rescanPending = false;
        scanOnce();
    } while (m_rescanPending);
}

void HidController::scanOnce() {
    const std::vector<HidDeviceInfo> present = m_backend->presentDevices();
    const auto isPresent = [&present](const QString& key) {
        return std::any_of(present.begin(), present.end(),
                           [&key](const HidDeviceInfo& info) { return info.key == key; });
    };
    const auto isListed = [this](const QString& key) {
        return std::any_of(m_devices.begin(), m_devices.end(),
                           [&key](const HidDevice* device) { return device->m_info.key == key; });
    };

    std::vector<HidDevice*> vanished;
    std::erase_if(m_devices, [&](HidDevice* device) {
        if (isPresent(device->m_info.key)) return false;
        vanished.push_back(device);
        return true;
    });
    for (HidDevice* device : vanished) {
        emit OnDeviceUnplug(device);
        device->m_channel.reset();
        // Handlers may still hold the pointer until they next see the event loop.
        device->deleteLater();
    }

    bool changed = !vanished.empty();
    for (const HidDeviceInfo& info : present) {
        if (isListed(info.key)) continue;
        auto* device = new HidDevice(info, this);
        device->m_trace = m_trace;
        m_devices.push_back(device);
        changed = true;
        emit OnArrival(device);
    }

    if (changed || !m_firstScanDone) {
        m_firstScanDone = true;
        emit OnDeviceChange();
    }
}

} // namespace platform
