#pragma once

#include "platform/HidBackend.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace platform {

// Real boards through hidapi (hidraw on Linux, the HID class driver on Windows); a device's key
// is its system path.
//
// hidapi has no hot-plug notice of its own: the system's notices (hid_notifications) say when a
// device may have come or gone, and the backend then compares the set of device paths with the
// last one it saw and tells the controller when it changed. Only where the system gives no
// notices does a timer make that comparison every FallbackScanMs. Each opened device is read on
// a thread of its own; its reports and its read error reach the handlers on the thread that
// created the backend, and never after the channel has been closed. Close every channel before
// destroying the backend (the controller does).
class HidapiBackend : public QObject, public HidBackend {
    Q_OBJECT
public:
    static constexpr int FallbackScanMs = 500;

    enum class ChangeSource {
        SystemNotices, // the system says when devices come and go
        Scan,          // no notices here: the device set is compared every `scanMs`
    };

    // `source` SystemNotices falls back to the scan where the system gives no notices.
    explicit HidapiBackend(ChangeSource source = ChangeSource::SystemNotices,
                           int scanMs = FallbackScanMs, QObject* parent = nullptr);
    ~HidapiBackend() override;

    // How changes of the device set are found.
    ChangeSource changeSource() const {
        return m_notifications ? ChangeSource::SystemNotices : ChangeSource::Scan;
    }

    // Every HID device once, ordered by path (hidraw2 before hidraw10). Empty, without a
    // message, when there are none.
    std::vector<HidDeviceInfo> presentDevices() override;

    // Opens the device by its path and starts its reader thread. Returns nullptr when the path
    // cannot be opened; lastOpenError() then tells a node the user may not open from one that
    // another program holds.
    std::unique_ptr<HidChannel> open(const HidDeviceInfo& info, HidInputHandlers handlers) override;
    HidOpenError lastOpenError() const override { return m_lastOpenError; }

private:
    void checkForChange();

    std::unique_ptr<QObject> m_notifications; // the system's watch; none: the timer scans
    QTimer m_changeTimer;
    QStringList m_lastPaths;
    HidOpenError m_lastOpenError;
};

} // namespace platform
