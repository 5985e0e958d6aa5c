#pragma once

#include "platform/HidBackend.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class HidTrace;

// One HID device present on the system. The controller owns it; the program holds plain
// references, which stay valid until OnDeviceUnplug has been raised for the device.
class HidDevice : public QObject {
    Q_OBJECT
public:
    HidDevice(HidDeviceInfo info, QObject* parent);
    ~HidDevice() override;

    quint16 VendorID() const { return m_info.vendorId; }
    quint16 ProductID() const { return m_info.productId; }
    // Output report length in bytes, counting the report ID byte.
    int OutputReportByteLength() const { return m_info.outputReportLength; }
    QString productName() const { return m_info.productName; }
    const HidDeviceInfo& info() const { return m_info; }
    bool isCheckedOut() const { return m_channel != nullptr; }
    // Why the last check-out failed, once one has.
    const std::optional<HidOpenError>& openError() const { return m_openError; }

    // Writes one output report (report ID first). Returns false, writing nothing, when the
    // device is not checked out; otherwise whether every byte went out. `written` receives the
    // number of bytes written (the whole report or 0).
    bool WriteFile(const QByteArray& report, int* written = nullptr);

private:
    friend class HidController;
    HidDeviceInfo m_info;
    std::unique_ptr<HidChannel> m_channel;
    HidTrace* m_trace = nullptr;
    std::optional<HidOpenError> m_openError;
};

// The HID device controller: keeps the list of present devices, raises arrival, unplug and
// change events, and lets the program reserve (check out) devices to read and write them.
//
// All events are raised on the thread that owns the controller. The first scan happens once
// the event loop runs after start(); later scans follow every notice from the backend.
class HidController : public QObject {
    Q_OBJECT
public:
    explicit HidController(std::unique_ptr<HidBackend> backend, QObject* parent = nullptr);
    ~HidController() override;

    // Schedules the first scan for when the event loop runs and from then on follows the
    // backend's notices (each one queued, so a scan never runs nested in an event handler).
    void start();

    // Every report written and received is recorded here when set (not owned).
    void setTrace(HidTrace* trace);

    // Calls `handler` for each present device in list order while it returns true.
    void Enumerate(const std::function<bool(HidDevice* device, int index)>& handler);

    // Reserves the device at `index` of the list, opens it and starts reading its input
    // reports. Returns nullptr when the index is out of range or the device cannot be opened;
    // the first failed open of a device since its arrival raises OnOpenFailed.
    HidDevice* CheckOutByIndex(int index);

    // Stops reading, closes and releases the device; `device` becomes nullptr.
    void CheckIn(HidDevice*& device);

    int deviceCount() const { return static_cast<int>(m_devices.size()); }
    HidBackend& backend() { return *m_backend; }

    // Compares the present devices with the list and raises the events. Called by the
    // backend's notice; public so a caller can force a scan.
    void rescan();

signals:
    void OnArrival(platform::HidDevice* device);
    void OnDeviceUnplug(platform::HidDevice* device);
    void OnDeviceChange();
    // One input report: its first byte as `reportId`, the rest as `data`.
    void OnDeviceData(platform::HidDevice* device, quint8 reportId, const QByteArray& data);
    void OnDeviceDataError(platform::HidDevice* device, int errorCode);
    // A present device could not be opened (raised once per arrival of the device).
    void OnOpenFailed(platform::HidDevice* device, const platform::HidOpenError& error);

private:
    void scanOnce();

    std::unique_ptr<HidBackend> m_backend;
    std::vector<HidDevice*> m_devices; // children of this controller
    HidTrace* m_trace = nullptr;
    bool m_firstScanDone = false;
    bool m_scanning = false;
    bool m_rescanPending = false;
    bool m_rescanQueued = false;
};

} // namespace platform
