/*
 * Wraps another HID backend. It passes on the wrapped backend's device-set notices, both as the
 * callback and as devicesChanged(), and filters what it presents; opening is left to the wrapped
 * backend.
 */
#include "cli/SelectingBackend.h"

SelectingBackend::SelectingBackend(std::unique_ptr<platform::HidBackend> inner)
    : m_inner(std::move(inner)) {
    m_inner->onDeviceSetChanged = [this] {
        if (onDeviceSetChanged) onDeviceSetChanged();
        emit devicesChanged();
    };
}

std::vector<platform::HidDeviceInfo> SelectingBackend::presentDevices() {
    std::vector<platform::HidDeviceInfo> devices = m_inner->presentDevices();
    if (m_shown)
        std::erase_if(devices,
                      [this](const platform::HidDeviceInfo& info) { return !m_shown(info); });
    return devices;
}
