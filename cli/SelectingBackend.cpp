#include "cli/SelectingBackend.h"

SelectingBackend::SelectingBackend(std::unique_ptr<platform::HidBackend> inner)
    : m_inner(std::move(inner)) {
    m_inner->onDeviceSetChanged = [this] {
        if (onDeviceSetChanged) onDeviceSetChanged();
    };
}

void SelectingBackend::select(const QString& key) {
    if (key == m_key) return;
    m_key = key;
    if (onDeviceSetChanged) onDeviceSetChanged();
}

std::vector<platform::HidDeviceInfo> SelectingBackend::presentDevices() {
    std::vector<platform::HidDeviceInfo> devices = m_inner->presentDevices();
    if (!m_key.isEmpty())
        std::erase_if(devices,
                      [this](const platform::HidDeviceInfo& info) { return info.key != m_key; });
    return devices;
}
