#include "platform/HidapiBackend.h"

#include "platform/HidNotifications.h"
#include "platform/HidSystem.h"

#include <QLoggingCategory>

#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

// Debug output only when enabled: with no board plugged in, the scans must print nothing.
Q_LOGGING_CATEGORY(lcHidapi, "voreldesk.hid", QtWarningMsg)

namespace platform {
namespace {

// How long closing a channel may wait for its reader to notice.
constexpr int ReadTimeoutMs = 100;
// A report ID and the 64 data bytes of the largest report the boards send.
constexpr int ReadBufferBytes = 65;

bool initHidapi() {
    static const bool initialised = [] {
        if (hid_init() == 0) return true;
        qCWarning(lcHidapi) << "hid_init failed:" << QString::fromWCharArray(hid_error(nullptr));
        return false;
    }();
    return initialised;
}

QString errorText(hid_device* device) {
    const wchar_t* text = hid_error(device);
    return text ? QString::fromWCharArray(text) : QString();
}

// hidapi lists a device once per top-level collection; the first listing stands for it.
std::vector<HidDeviceInfo> enumerateDevices() {
    std::vector<HidDeviceInfo> devices;
    if (!initHidapi()) return devices;
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* entry = list; entry; entry = entry->next) {
        const QString key = QString::fromLocal8Bit(entry->path);
        const bool listed =
            std::any_of(devices.begin(), devices.end(),
                        [&key](const HidDeviceInfo& info) { return info.key == key; });
        if (listed) continue;
        HidDeviceInfo info;
        info.key = key;
        info.vendorId = entry->vendor_id;
        info.productId = entry->product_id;
        if (entry->product_string)
            info.productName = QString::fromWCharArray(entry->product_string);
        if (entry->serial_number) info.serialNumber = QString::fromWCharArray(entry->serial_number);
        devices.push_back(info);
    }
    hid_free_enumeration(list);
    // Shorter paths first, so hidraw2 comes before hidraw10 whatever order the system lists.
    std::sort(devices.begin(), devices.end(), [](const HidDeviceInfo& a, const HidDeviceInfo& b) {
        return std::pair(a.key.size(), a.key) < std::pair(b.key.size(), b.key);
    });
    return devices;
}

// An opened device and its reader thread.
//
// hidapi keeps error state per handle and does not guard it, so reading on one thread while
// writing on another through the same handle races; the channel therefore opens the device
// twice, one handle for each side.
//
// Reports reach the receiving thread as queued calls that carry the shared delivery state;
// closing the channel marks it closed there, so calls already on their way do nothing. Only
// the receiving thread reads or writes that state.
class HidapiChannel final : public HidChannel {
public:
    HidapiChannel(hid_device* readHandle, hid_device* writeHandle, bool usesReportIds,
                  HidInputHandlers handlers, QObject* receiver)
        : m_readHandle(readHandle), m_writeHandle(writeHandle), m_usesReportIds(usesReportIds),
          m_delivery(std::make_shared<Delivery>(std::move(handlers))), m_receiver(receiver),
          m_reader([this] { readLoop(); }) {}

    ~HidapiChannel() override {
        m_delivery->open = false;
        m_stop = true;
        m_reader.join();
        hid_close(m_readHandle);
        hid_close(m_writeHandle);
    }

    bool write(const QByteArray& report) override {
        if (report.isEmpty()) return false;
        const int sent =
            hid_write(m_writeHandle, reinterpret_cast<const unsigned char*>(report.constData()),
                      size_t(report.size()));
        if (sent != report.size()) {
            qCDebug(lcHidapi) << "hid_write failed:" << errorText(m_writeHandle);
            return false;
        }
        return true;
    }

private:
    struct Delivery {
        explicit Delivery(HidInputHandlers h) : handlers(std::move(h)) {}
        HidInputHandlers handlers;
        bool open = true;
    };

    void readLoop() {
        unsigned char buffer[ReadBufferBytes];
        while (!m_stop) {
            errno = 0;
            const int count = hid_read_timeout(m_readHandle, buffer, sizeof buffer, ReadTimeoutMs);
            if (count < 0) {
                // An unplugged device fails here; the device change that follows reports it gone.
                const int code = errno != 0 ? errno : EIO;
                qCDebug(lcHidapi) << "hid_read failed:" << errorText(m_readHandle);
                deliver([code](const HidInputHandlers& handlers) { handlers.error(code); });
                return;
            }
            if (count == 0) continue;
            // The system hands over a report's ID only for devices that number their reports.
            const auto* bytes = reinterpret_cast<const char*>(buffer);
            const quint8 reportId = m_usesReportIds ? buffer[0] : 0;
            const QByteArray data =
                m_usesReportIds ? QByteArray(bytes + 1, count - 1) : QByteArray(bytes, count);
            deliver([reportId, data](const HidInputHandlers& handlers) {
                handlers.report(reportId, data);
            });
        }
    }

    template <typename Call> void deliver(Call call) {
        QMetaObject::invokeMethod(
            m_receiver,
            [delivery = m_delivery, call] {
                if (delivery->open) call(delivery->handlers);
            },
            Qt::QueuedConnection);
    }

    hid_device* const m_readHandle;
    hid_device* const m_writeHandle;
    const bool m_usesReportIds;
    const std::shared_ptr<Delivery> m_delivery;
    QObject* const m_receiver;
    std::atomic<bool> m_stop = false;
    std::thread m_reader; // last: it starts reading as soon as it is constructed
};

} // namespace

HidapiBackend::HidapiBackend(ChangeSource source, int scanMs, QObject* parent) : QObject(parent) {
    for (const HidDeviceInfo& info : enumerateDevices())
        m_lastPaths.append(info.key);
    if (source == ChangeSource::SystemNotices)
        m_notifications = hid_notifications::watch([this] { checkForChange(); });
    if (m_notifications) return;
    qCDebug(lcHidapi) << "no device notices from the system: scanning every" << scanMs << "ms";
    connect(&m_changeTimer, &QTimer::timeout, this, &HidapiBackend::checkForChange);
    m_changeTimer.start(scanMs);
}

HidapiBackend::~HidapiBackend() = default;

std::vector<HidDeviceInfo> HidapiBackend::presentDevices() {
    std::vector<HidDeviceInfo> devices = enumerateDevices();
    m_lastPaths.clear();
    for (HidDeviceInfo& info : devices) {
        info.outputReportLength = hid_system::reportLayoutOf(info.key).outputReportLength;
        m_lastPaths.append(info.key);
    }
    return devices;
}

std::unique_ptr<HidChannel> HidapiBackend::open(const HidDeviceInfo& info,
                                                HidInputHandlers handlers) {
    if (!initHidapi()) {
        m_lastOpenError = {HidOpenError::Reason::Other, QStringLiteral("hidapi did not start")};
        return nullptr;
    }
    const QByteArray path = info.key.toLocal8Bit();
    hid_device* readHandle = hid_open_path(path.constData());
    hid_device* writeHandle = readHandle ? hid_open_path(path.constData()) : nullptr;
    if (!writeHandle) {
        const QString text = errorText(nullptr);
        qCDebug(lcHidapi) << "cannot open" << info.key << text;
        if (readHandle) hid_close(readHandle);
        m_lastOpenError = hid_system::openErrorOf(info.key, text);
        return nullptr;
    }
    const bool usesReportIds = hid_system::reportLayoutOf(info.key).usesReportIds;
    return std::make_unique<HidapiChannel>(readHandle, writeHandle, usesReportIds,
                                           std::move(handlers), this);
}

void HidapiBackend::checkForChange() {
    QStringList paths;
    for (const HidDeviceInfo& info : enumerateDevices())
        paths.append(info.key);
    if (paths == m_lastPaths) return;
    m_lastPaths = paths;
    if (onDeviceSetChanged) onDeviceSetChanged();
}

} // namespace platform
