#include "platform/HidNotifications.h"

#include <QSocketNotifier>

#include <libudev.h>
#include <unistd.h>

namespace platform::hid_notifications {
namespace {

// A udev monitor read from the event loop: its socket wakes the loop only when an event of the
// hidraw subsystem has arrived, so with nothing plugged in or out the program does no work.
class UdevWatch : public QObject {
public:
    UdevWatch(udev* context, udev_monitor* monitor, std::function<void()> changed)
        : m_context(context), m_monitor(monitor), m_changed(std::move(changed)),
          m_notifier(udev_monitor_get_fd(monitor), QSocketNotifier::Read) {
        connect(&m_notifier, &QSocketNotifier::activated, this, &UdevWatch::readEvents);
    }
    ~UdevWatch() override {
        m_notifier.setEnabled(false);
        udev_monitor_unref(m_monitor);
        udev_unref(m_context);
    }

private:
    void readEvents() {
        // The socket does not block: read until it is empty. An event that could not be read
        // (the socket's buffer ran over) still means that something changed.
        while (udev_device* device = udev_monitor_receive_device(m_monitor))
            udev_device_unref(device);
        m_changed();
    }

    udev* const m_context;
    udev_monitor* const m_monitor;
    const std::function<void()> m_changed;
    QSocketNotifier m_notifier;
};

} // namespace

std::unique_ptr<QObject> watch(std::function<void()> changed) {
    udev* context = udev_new();
    if (!context) return nullptr;
    // udevd announces a device once its rules have run, so the node then carries the access
    // rights the udev rule gives the logged-in user. Where no udevd runs (a container, a small
    // VM) the kernel's own announcement is the only one.
    const bool udevdRuns = ::access("/run/udev/control", F_OK) == 0;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, udevdRuns ? "udev" : "kernel");
    if (!monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor) udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevWatch>(context, monitor, std::move(changed));
}

} // namespace platform::hid_notifications
