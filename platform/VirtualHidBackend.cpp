/*
 * Simulates the HID backend in memory: attached devices are listed under keys "virtual:<id>", open
 * returns a Channel that hands each written report straight to the device, and scheduleReplies
 * turns the device's response into timed input reports. Replies travel through single-shot timers
 * owned by the backend and reach the handlers only while the channel still holds them and the
 * attachment is still present. A response may also detach the device and attach a replacement
 * after a restart delay.
 */
#include "platform/VirtualHidBackend.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace platform {

namespace {

// Every reply is zero-padded or cut to this size.
constexpr qsizetype InputReportDataBytes = 64;
constexpr quint8 InputReportId = 0x00;

// Keys come from the attachment id, not the device, so a device attached again later gets a new
// key.
QString attachmentKey(int id) {
    return QStringLiteral("virtual:%1").arg(id);
}

} // namespace

// An open device. Pending replies hold its handlers only weakly, so closing the channel drops
// whatever is still on the wire.
class VirtualHidBackend::Channel : public HidChannel {
public:
    // Only the channel owns the handlers; pending replies keep weak references to them.
    Channel(VirtualHidBackend* backend, const Attachment& attachment, HidInputHandlers handlers)
        : m_backend(backend), m_attachmentId(attachment.id), m_device(attachment.device),
          m_handlers(std::make_shared<HidInputHandlers>(std::move(handlers))) {}

    bool write(const QByteArray& report) override {
        // QPointer turns null once the backend is destroyed, and the presence check makes writes
        // fail once the device is detached.
        if (!m_backend || !m_backend->isAttachmentPresent(m_attachmentId)) return false;
        // Reports of any other length fail without reaching the device.
        if (report.size() != m_device->outputReportLength()) return false;
        const sim::Response response =
            m_device->receiveReport(sim::Bytes(report.begin(), report.end()));
        // writeFails lets the device simulate a failed write; then no replies are scheduled.
        if (response.writeFails) return false;
        m_backend->scheduleReplies(m_attachmentId, m_handlers, response);
        return true;
    }

private:
    QPointer<VirtualHidBackend> m_backend;
    int m_attachmentId;
    std::shared_ptr<sim::VirtualDevice> m_device;
    std::shared_ptr<HidInputHandlers> m_handlers;
};

VirtualHidBackend::VirtualHidBackend(QObject* parent) : QObject(parent) {}

VirtualHidBackend::~VirtualHidBackend() = default;

void VirtualHidBackend::attach(std::shared_ptr<sim::VirtualDevice> device) {
    // Null or already-attached devices are ignored, so no duplicate listing and no change notice.
    if (!device || isAttached(device.get())) return;
    // Ids only grow, so a detached id is never reused.
    m_attached.push_back({m_nextAttachmentId++, std::move(device)});
    notifyDeviceSetChanged();
}

void VirtualHidBackend::detach(const sim::VirtualDevice* device) {
    const auto found =
        std::find_if(m_attached.begin(), m_attached.end(),
                     [device](const Attachment& a) { return a.device.get() == device; });
    // Detaching an unknown device does nothing and sends no notice.
    if (found != m_attached.end()) detachAttachment(found->id);
}

bool VirtualHidBackend::isAttached(const sim::VirtualDevice* device) const {
    return std::any_of(m_attached.begin(), m_attached.end(),
                       [device](const Attachment& a) { return a.device.get() == device; });
}

void VirtualHidBackend::setOpenRefused(const sim::VirtualDevice* device,
                                       std::optional<HidOpenError> error) {
    // A refusal stays until cleared with nullopt; open() then returns nullptr with this error.
    if (error)
        m_openRefused[device] = *error;
    else
        m_openRefused.erase(device);
}

void VirtualHidBackend::setReportLatencyMs(int ms) {
    // Negative values are clamped to 0.
    m_latencyMs = std::max(0, ms);
}

void VirtualHidBackend::setRestartMs(int ms) {
    m_restartMs = std::max(0, ms);
}

std::vector<HidDeviceInfo> VirtualHidBackend::presentDevices() {
    std::vector<HidDeviceInfo> devices;
    for (const Attachment& attachment : m_attached) {
        const sim::VirtualDevice& device = *attachment.device;
        devices.push_back({attachmentKey(attachment.id), device.vendorId(), device.productId(),
                           QString::fromStdString(device.productName()),
                           device.outputReportLength(), QString()});
    }
    return devices;
}

std::unique_ptr<HidChannel> VirtualHidBackend::open(const HidDeviceInfo& info,
                                                    HidInputHandlers handlers) {
    // A refusal set for the device wins over opening it.
    for (const Attachment& attachment : m_attached) {
        if (attachmentKey(attachment.id) != info.key) continue;
        const auto refused = m_openRefused.find(attachment.device.get());
        if (refused != m_openRefused.end()) {
            m_lastOpenError = refused->second;
            return nullptr;
        }
        return std::make_unique<Channel>(this, attachment, std::move(handlers));
    }
    // A key no attached device has, as after a detach, fails as Other.
    m_lastOpenError = {HidOpenError::Reason::Other, QStringLiteral("no such device")};
    return nullptr;
}

const VirtualHidBackend::Attachment* VirtualHidBackend::findAttachment(int id) const {
    const auto found = std::find_if(m_attached.begin(), m_attached.end(),
                                    [id](const Attachment& a) { return a.id == id; });
    return found == m_attached.end() ? nullptr : &*found;
}

// erase_if returns how many were removed, so detaching the same id twice notifies only once.
void VirtualHidBackend::detachAttachment(int id) {
    const auto removed =
        std::erase_if(m_attached, [id](const Attachment& a) { return a.id == id; });
    if (removed > 0) notifyDeviceSetChanged();
}

void VirtualHidBackend::notifyDeviceSetChanged() {
    if (onDeviceSetChanged) onDeviceSetChanged();
}

void VirtualHidBackend::scheduleReplies(int attachmentId,
                                        const std::shared_ptr<HidInputHandlers>& handlers,
                                        const sim::Response& response) {
    // The request takes one report slot to reach the device, and the n-th report back arrives
    // n slots after that: the wire's latency counts each way.
    const auto arrivalMs = [&](int position) {
        // With 10 ms latency and a 5 ms device delay, the first reply lands at 25 ms and the
        // second at 35 ms.
        return m_latencyMs * (position + 2) + response.delayMs;
    };
    // Only a weak reference goes into the timers, so destroying the channel silences pending
    // replies without cancelling the timers.
    const std::weak_ptr<HidInputHandlers> receiver = handlers;
    const auto deliver = [this, attachmentId, receiver](int atMs, const sim::Bytes& report) {
        QByteArray data(reinterpret_cast<const char*>(report.data()), qsizetype(report.size()));
        // A 3-byte reply arrives as 64 bytes, the rest zeros.
        data = data.leftJustified(InputReportDataBytes, '\0', true);
        // The backend is the timer's context, so the reply is dropped if the backend is destroyed
        // first.
        QTimer::singleShot(atMs, this, [this, attachmentId, receiver, data] {
            // Held for the call: a handler may close the channel it is called from.
            const std::shared_ptr<HidInputHandlers> live = receiver.lock();
            if (live && live->report && isAttachmentPresent(attachmentId))
                live->report(InputReportId, data);
        });
    };
    int position = 0;
    for (const sim::Bytes& report : response.reports)
        deliver(arrivalMs(position++), report);
    for (const sim::Response::Unprompted& unprompted : response.unprompted)
        deliver(m_latencyMs + unprompted.afterMs, unprompted.report);
    if (!response.detach) return;
    // The detach comes one slot after the last prompted reply: with two replies, 10 ms latency and
    // no delay, replies land at 20 and 30 ms and the detach at 40 ms.
    QTimer::singleShot(arrivalMs(position), this,
                       [this, attachmentId] { detachAttachment(attachmentId); });
    if (response.replacement)
        QTimer::singleShot(arrivalMs(position) + m_restartMs, this,
                           [this, successor = response.replacement] { attach(successor); });
}

} // namespace platform
