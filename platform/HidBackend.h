#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// What a backend reports about one present HID device.
struct HidDeviceInfo {
    QString key; // stable while the device stays plugged in (a hidraw path, a virtual id)
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString productName;         // shown in the trace; may be empty
    int outputReportLength = 65; // bytes, counting the report ID byte
    QString serialNumber;        // the USB serial number string; often empty
};

// Why a present device could not be opened.
struct HidOpenError {
    enum class Reason {
        PermissionDenied, // the user may not open the device node
        Busy,             // another program holds the device
        Other,
    };
    Reason reason = Reason::Other;
    QString detail; // the system's own words
};

// An opened device. Destroying it stops reading and closes the device.
class HidChannel {
public:
    virtual ~HidChannel() = default;
    // Writes one whole output report, report ID first. Returns true when every byte went out.
    virtual bool write(const QByteArray& report) = 0;
};

// Callbacks a channel uses. Both run on the thread that owns the HidController (the UI thread);
// a backend that reads on threads of its own hands each report over to that thread first.
struct HidInputHandlers {
    std::function<void(quint8 reportId, const QByteArray& data)> report;
    std::function<void(int errorCode)> error;
};

// Where the devices come from: hidapi for real boards, the virtual board for tests and
// --simulate. The controller owns its backend.
class HidBackend {
public:
    virtual ~HidBackend() = default;

    // The devices present now, in a stable order.
    virtual std::vector<HidDeviceInfo> presentDevices() = 0;

    // Opens a present device and starts reading it. Returns nullptr when it cannot be opened.
    virtual std::unique_ptr<HidChannel> open(const HidDeviceInfo& info,
                                             HidInputHandlers handlers) = 0;

    // Why the last open() that returned nullptr failed.
    virtual HidOpenError lastOpenError() const { return {}; }

    // The backend calls this whenever the set of devices may have changed; the controller sets
    // it before the first scan.
    std::function<void()> onDeviceSetChanged;
};

} // namespace platform
