#pragma once

#include "app/AppCore.h"
#include "platform/HidController.h"
#include "tests/FakeHidBackend.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A program without windows in a folder of its own (settings beside the "program", log files in
// the current folder), with scripted HID devices and timers 100 times faster than documented.
class CoreFixture : public ::testing::Test {
protected:
    static constexpr quint16 BoardVendorId = 4617;
    static constexpr quint16 BoardProductId = 54;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override {
        core.reset();
        controller.reset();
        QDir::setCurrent(previousDir);
    }

    void writeSettings(const QByteArray& text) {
        QFile file(dir.filePath("VorelController1.INI"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Settings that configure the board of slot 1.
    void configureBoard() { writeSettings("[Setup]\nVendor ID=4617\nVorel Controller 1 PID=54\n"); }

    // Creates the program as start-up does: creation steps, show step, first device scan.
    void start() {
        auto fake = std::make_unique<FakeHidBackend>();
        backend = fake.get();
        startWith(std::move(fake));
    }
    void startWith(std::unique_ptr<platform::HidBackend> hidBackend) {
        core.reset();
        controller.reset();
        controller = std::make_unique<platform::HidController>(std::move(hidBackend));
        AppCore::Options options;
        options.programDir = dir.path();
        options.timing = timing;
        options.fallbackControllerIds = fallbackControllerIds;
        core = std::make_unique<AppCore>(options, *controller, prompts);
        core->create();
        core->show();
        controller->start();
    }

    // Starts with the board configured and plugged in, reserved as the active device, and the
    // poll timer stopped so no handshake of its own runs: the test plays the board's part.
    void startWithAttachedBoard() {
        configureBoard();
        start();
        board = backend->plug(BoardVendorId, BoardProductId);
        ASSERT_TRUE(processEventsUntil([&] { return link().ActiveDevice != nullptr; }));
        link().timerInterval().stop();
    }

    DeviceLink& link() { return core->link; }
    QString panel(int n) const { return core->statusBar.panelText(n); }
    QString simpleText() const { return core->statusBar.simpleText(); }
    QString fileText(const QString& name) const {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    QString previousDir;
    RecordingPrompts prompts;
    Timing timing{100};
    std::optional<std::pair<QString, QString>> fallbackControllerIds;
    FakeHidBackend* backend = nullptr;
    std::shared_ptr<FakeHidBackend::Device> board;
    std::unique_ptr<platform::HidController> controller;
    std::unique_ptr<AppCore> core;
};
