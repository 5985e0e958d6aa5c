#pragma once

#include "tests/UpgradeCommands.h"
#include "tests/core/CoreFixture.h"

#include "platform/VirtualHidBackend.h"
#include "sim/VirtualBootloader.h"
#include "sim/VirtualController.h"

#include <QSignalSpy>

#include <memory>

inline QString hexFixture(const char* name) {
    return QStringLiteral(HEX_FIXTURE_DIR "/") + QLatin1String(name);
}

inline sim::Bytes fixtureBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return sim::Bytes(bytes.begin(), bytes.end());
}

// The program without windows and the virtual board, which restarts into the virtual
// bootloader on the hand-over and comes back on its reset: the whole upgrade over the virtual
// wire, as --simulate runs it. Replies get a tenth of their documented time (so a busy machine
// does not miss them), every other period a hundredth.
class VirtualUpgrade : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        timing = Timing{100, 10};
        wire = startOnVirtualWire();
        wire->setRestartMs(5);
        commands = std::make_unique<UpgradeCommands>(core->upgrade);
        plugFreshBoard();
    }
    void TearDown() override {
        EXPECT_TRUE(commands->eachEndedOnce());
        commands.reset();
        CoreFixture::TearDown();
    }

    // A new board with its bootloader in place of the one before, connected.
    void plugFreshBoard() {
        if (virtualBootloader) wire->detach(virtualBootloader.get());
        if (virtualBoard) wire->detach(virtualBoard.get());
        virtualBoard = std::make_shared<sim::VirtualController>();
        virtualBootloader = std::make_shared<sim::VirtualBootloader>();
        virtualBoard->bootloader = virtualBootloader;
        QSignalSpy connected(&link(), &DeviceLink::connectionComplete);
        wire->attach(virtualBoard);
        ASSERT_TRUE(processEventsUntil([&] { return connected.count() == 1; }));
    }

    // Confirms the hand-over and waits until the bootloader has been taken over.
    void takeOver() {
        QSignalSpy takenOver(&link(), &DeviceLink::bootloaderTakenOver);
        prompts.okCancelAnswers = {true};
        ASSERT_TRUE(upgrade().requestUpdateMode());
        ASSERT_TRUE(processEventsUntil([&] { return takenOver.count() == 1; }));
    }
    // Taken over and connected.
    void handOver() {
        takeOver();
        ASSERT_TRUE(commands->connect());
    }

    FirmwareUpgrade& upgrade() { return core->upgrade; }
    UpgradeCommands& run() { return *commands; }
    QStringList lines() const { return core->upgrade.memoUpgradeConsole.lines(); }
    bool consoleShows(const QString& start) const {
        const QStringList all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const QString& line) { return line.startsWith(start); });
    }
    int received(std::uint8_t code) const {
        return int(std::count_if(virtualBootloader->received.begin(),
                                 virtualBootloader->received.end(),
                                 [code](const auto& command) { return command.code == code; }));
    }

    platform::VirtualHidBackend* wire = nullptr;
    std::shared_ptr<sim::VirtualController> virtualBoard;
    std::shared_ptr<sim::VirtualBootloader> virtualBootloader;
    std::unique_ptr<UpgradeCommands> commands;
};
