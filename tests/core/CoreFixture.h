#pragma once

#include "app/AppCore.h"
#include "platform/HidController.h"
#include "platform/VirtualHidBackend.h"
#include "sim/VirtualController.h"
#include "tests/FakeHidBackend.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// Makes a fake device answer the handshake's requests as the board does, a moment after each
// one, with the given API level reply. `onRequest` sees each request code first and may keep
// the board silent by returning false.
inline void actAsBoard(const std::shared_ptr<FakeHidBackend::Device>& device,
                       const char* apiLevelReply, std::function<bool(quint8 code)> onRequest = {}) {
    const std::weak_ptr<FakeHidBackend::Device> weak = device;
    const QByteArray apiReply = hexBytes(apiLevelReply);
    device->onWrite = [weak, apiReply, onRequest](const QByteArray& report) {
        const quint8 code = quint8(report[3]);
        if (onRequest && !onRequest(code)) return;
        QByteArray reply;
        switch (code) {
        case cmdGetBoardType:
            reply = hexBytes("FF FF F7 0D 00") + "Vorel Ctrl 1" + hexBytes("FE");
            break;
        case cmdGetSerialNumber:
            reply = hexBytes("FF FF F5 08") + "VD000001" + hexBytes("FE");
            break;
        case cmdGetFirmwareVer:
            reply = hexBytes("FF FF F4 02 01 00 FE");
            break;
        case cmdGetAPILevel:
            reply = apiReply;
            break;
        default:
            return;
        }
        QTimer::singleShot(0, [weak, reply] {
            if (const auto device = weak.lock()) device->sendReport(reply);
        });
    };
}

// Puts a request on `link`'s wire that the next `count` frames of any of `codes` answer, so a
// test can hand the dispatcher replies by hand (a reply that no request awaits is a stray). The
// request frame carries the first code. `done` runs when the request ends, with its outcome.
inline ControllerExchange::Id
awaitReplies(DeviceLink& link, std::vector<quint8> codes, int count = 1,
             std::function<void(ControllerExchange::Outcome, quint8)> done = {}) {
    ControllerExchange::Request request;
    request.code = codes.front();
    request.payload = QByteArray(1, '\0');
    request.answeredBy = std::move(codes);
    request.device = link.ActiveDevice;
    request.timeoutMs = 100000; // long enough for a busy machine, whatever the timing
    auto left = std::make_shared<int>(count);
    request.awaitsMore = [left] { return --*left > 0; };
    request.done = std::move(done);
    return link.exchange().submit(std::move(request));
}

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
        options.userConfigDir = userConfigDir;
        options.systemConfigDirs = systemConfigDirs;
        options.canWrite = canWrite;
        options.logDir = logDir;
        options.timing = timing;
        options.fallbackControllerIds = fallbackControllerIds;
        core =
            std::make_unique<AppCore>(options, *controller, otherPrompts ? *otherPrompts : prompts);
        core->create();
        core->show();
        controller->start();
    }

    // Starts as --simulate does: the virtual board's IDs, on the virtual backend with a wire
    // without latency. The test attaches its boards to the backend returned.
    platform::VirtualHidBackend* startOnVirtualWire() {
        fallbackControllerIds = {{QString::number(sim::VirtualControllerVendorId),
                                  QString::number(sim::VirtualControllerProductId)}};
        auto virtualBackend = std::make_unique<platform::VirtualHidBackend>();
        virtualBackend->setReportLatencyMs(0);
        platform::VirtualHidBackend* wire = virtualBackend.get();
        startWith(std::move(virtualBackend));
        return wire;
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
    // Where the settings are looked for after `dir`: none unless a test names them.
    QString userConfigDir;
    QStringList systemConfigDirs;
    SettingsFiles::WritableCheck canWrite = program_folders::canReplaceFile;
    Timing timing{100};
    RecordingPrompts prompts;
    platform::Prompts* otherPrompts = nullptr; // used instead of `prompts` when set
    std::optional<std::pair<QString, QString>> fallbackControllerIds;
    QString logDir; // the log and data files' folder; empty: the current folder
    FakeHidBackend* backend = nullptr;
    std::shared_ptr<FakeHidBackend::Device> board;
    std::unique_ptr<platform::HidController> controller;
    std::unique_ptr<AppCore> core;
};
