#pragma once

#include "platform/HidBackend.h"

#include <memory>

// Shows the program only the device the user chose (--device PATH, or one board after another
// while --serial looks for its number); every other device stays out of sight, so the device
// link takes the chosen one as it would take the only board present.
class SelectingBackend : public platform::HidBackend {
public:
    explicit SelectingBackend(std::unique_ptr<platform::HidBackend> inner);

    // Only the device with this key is presented; an empty key presents every device.
    void select(const QString& key);
    // Every device present, whatever is selected.
    std::vector<platform::HidDeviceInfo> allDevices() { return m_inner->presentDevices(); }

    std::vector<platform::HidDeviceInfo> presentDevices() override;
    std::unique_ptr<platform::HidChannel> open(const platform::HidDeviceInfo& info,
                                               platform::HidInputHandlers handlers) override {
        return m_inner->open(info, std::move(handlers));
    }
    platform::HidOpenError lastOpenError() const override { return m_inner->lastOpenError(); }

private:
    std::unique_ptr<platform::HidBackend> m_inner;
    QString m_key;
};
