#pragma once

#include <QObject>

#include <functional>
#include <memory>

// The system's own notice that a HID device has come or gone, so nothing has to enumerate the
// devices on a timer to find out. One implementation per system, chosen by the build: Linux
// listens to udev's events of the hidraw subsystem, Windows registers for the arrival and
// removal of the HID device interface.
namespace platform::hid_notifications {

// Starts watching. `changed` runs from the event loop of the calling thread after each notice (a
// burst of notices may come as one). Destroying the returned object ends the watch. nullptr
// when the system gives no notices here; the caller then has to scan.
std::unique_ptr<QObject> watch(std::function<void()> changed);

} // namespace platform::hid_notifications
