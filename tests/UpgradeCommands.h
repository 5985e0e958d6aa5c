#pragma once

#include "firmware/FirmwareUpgrade.h"
#include "tests/TestSupport.h"

#include <QObject>

#include <functional>
#include <vector>

// Runs the upgrade's commands as the window and the command line do: starts one and lets the
// event loop run until it has ended. Every end is recorded, so a test sees that each command
// ended exactly once.
class UpgradeCommands {
public:
    explicit UpgradeCommands(FirmwareUpgrade& upgrade) : m_upgrade(upgrade) {
        QObject::connect(&upgrade, &FirmwareUpgrade::finished, &m_receiver,
                         [this](FirmwareUpgrade::Command command, bool ok) {
                             ends.push_back({command, ok});
                         });
    }

    struct End {
        FirmwareUpgrade::Command command;
        bool ok;
    };

    // Starts a command and waits for its end: true when it ended ok. False when it failed, or
    // when no end came within the safety net (then `ended()` is false).
    bool run(const std::function<void(FirmwareUpgrade&)>& start) {
        const std::size_t before = ends.size();
        ++started;
        start(m_upgrade);
        m_ended = processEventsUntil([&] { return ends.size() > before; }, SafetyNetMs);
        return m_ended && ends[before].ok;
    }
    bool connect() {
        return run([](FirmwareUpgrade& u) { u.connectOnShow(); });
    }
    bool program(bool verify = true) {
        return run([verify](FirmwareUpgrade& u) { u.programCommand(verify); });
    }
    bool verify() {
        return run([](FirmwareUpgrade& u) { u.verifyCommand(); });
    }
    bool deviceInfo() {
        return run([](FirmwareUpgrade& u) { u.deviceInfo(); });
    }
    bool extDeviceInfo() {
        return run([](FirmwareUpgrade& u) { u.extDeviceInfo(); });
    }
    bool open(const QString& path) {
        return run([path](FirmwareUpgrade& u) { u.openHexFile(path); });
    }
    bool reset() {
        return run([](FirmwareUpgrade& u) { u.resetDevice(); });
    }
    bool read(const QString& path) {
        return run([path](FirmwareUpgrade& u) { u.saveBoardFirmware(path); });
    }

    bool ended() const { return m_ended; }
    // Each command started has ended once, and nothing else has.
    bool eachEndedOnce() const { return int(ends.size()) == started; }

    int started = 0;
    std::vector<End> ends;

private:
    // Not a measurement: only keeps a command that never ends from hanging the suite.
    static constexpr int SafetyNetMs = 60000;

    FirmwareUpgrade& m_upgrade;
    QObject m_receiver; // the recording ends with this object
    bool m_ended = true;
};
