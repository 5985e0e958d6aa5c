#pragma once

#include "platform/HidBackend.h"
#include "sim/VirtualDevice.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// HID devices simulated in-process: the virtual board for tests and --simulate. Reports travel
// between the program and the devices with the latency of full-speed USB, and every reply
// reaches the handlers from the event loop of the backend's thread, never from inside write().
class VirtualHidBackend : public QObject, public HidBackend {
    Q_OBJECT
public:
    explicit VirtualHidBackend(QObject* parent = nullptr);
    ~VirtualHidBackend() override;

    // Plugs the device in. Each attachment gets a key of its own, so a device that is plugged
    // in again is a new device to the program.
    void attach(std::shared_ptr<sim::VirtualDevice> device);
    // Unplugs the device; open channels to it stop delivering and their writes fail.
    void detach(const sim::VirtualDevice* device);
    bool isAttached(const sim::VirtualDevice* device) const;

    // Makes the device one the program finds but cannot open, as a hidraw node without access
    // rights or held by another program; nullopt makes it openable again.
    void setOpenRefused(const sim::VirtualDevice* device, std::optional<HidOpenError> error);

    // Time each report takes over the wire, each way. 1 ms (full speed) by default; 0 still
    // delivers replies asynchronously.
    void setReportLatencyMs(int ms);
    int reportLatencyMs() const { return m_latencyMs; }
    // Time a device that restarts as another (board to bootloader and back) stays away before
    // its successor arrives; 100 ms by default, about what a board takes to re-enumerate.
    void setRestartMs(int ms);

    std::vector<HidDeviceInfo> presentDevices() override;
    std::unique_ptr<HidChannel> open(const HidDeviceInfo& info, HidInputHandlers handlers) override;
    HidOpenError lastOpenError() const override { return m_lastOpenError; }

private:
    class Channel;
    struct Attachment {
        int id = 0;
        std::shared_ptr<sim::VirtualDevice> device;
    };

    const Attachment* findAttachment(int id) const;
    bool isAttachmentPresent(int id) const { return findAttachment(id) != nullptr; }
    void detachAttachment(int id);
    void notifyDeviceSetChanged();
    void scheduleReplies(int attachmentId, const std::shared_ptr<HidInputHandlers>& handlers,
                         const sim::Response& response);

    std::vector<Attachment> m_attached;
    int m_nextAttachmentId = 1;
    int m_latencyMs = 1;
    int m_restartMs = 100;
    std::map<const sim::VirtualDevice*, HidOpenError> m_openRefused;
    HidOpenError m_lastOpenError;
};

} // namespace platform
