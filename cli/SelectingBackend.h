#pragma once

#include "platform/HidBackend.h"

#include <QObject>

#include <functional>
#include <memory>

// Shows the program only the devices the command chose (--device PATH, one board after another
// while --serial looks for its number or a bench works through its boards, a board and the
// bootloader it hands over to); every other device stays out of sight, so the device link takes
// the chosen one as it would take the only board present.
class SelectingBackend : public QObject, public platform::HidBackend {
    Q_OBJECT
public:
    using Filter = std::function<bool(const platform::HidDeviceInfo& info)>;

    explicit SelectingBackend(std::unique_ptr<platform::HidBackend> inner);

    // Only devices the filter accepts are presented; none presents every device. The program
    // sees the change at its next scan.
    void setFilter(Filter shown) { m_shown = std::move(shown); }
    // Every device present, whatever is shown.
    std::vector<platform::HidDeviceInfo> allDevices() { return m_inner->presentDevices(); }

    std::vector<platform::HidDeviceInfo> presentDevices() override;
    std::unique_ptr<platform::HidChannel> open(const platform::HidDeviceInfo& info,
                                               platform::HidInputHandlers handlers) override {
        return m_inner->open(info, std::move(handlers));
    }
    platform::HidOpenError lastOpenError() const override { return m_inner->lastOpenError(); }

signals:
    // The devices present may have changed, shown or not.
    void devicesChanged();

private:
    std::unique_ptr<platform::HidBackend> m_inner;
    Filter m_shown;
};
