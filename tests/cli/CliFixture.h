#pragma once

#include "cli/Cli.h"
#include "cli/CliSession.h"
#include "platform/VirtualHidBackend.h"
#include "sim/VirtualBootloader.h"
#include "sim/VirtualController.h"
#include "tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// voreldesk-cli run in-process against virtual devices, with timer periods 100 times shorter
// than documented (waits for a reply only 5 times, so a busy machine's late reply is not taken
// for a lost one), in a scratch folder that holds the settings and the serial-number database.
class Cli : public testing::Test {
protected:
    struct Result {
        int code = -1;
        QString out;
        QString err;
    };

    // What the test does while a command runs, as an operator at a bench would: each action
    // once its condition holds, one after another.
    struct Meanwhile {
        std::function<bool()> when;
        std::function<void()> then;
    };

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::shared_ptr<sim::VirtualController> board = std::make_shared<sim::VirtualController>();
    // Every device plugged in when the command starts, in order.
    std::vector<std::shared_ptr<sim::VirtualDevice>> devices{board};
    std::optional<platform::HidOpenError> refusal; // the first device cannot be opened
    int latencyMs = 1;                             // of every report, each way
    std::vector<Meanwhile> meanwhile;
    // While a command runs: its devices, and what it has written so far.
    platform::VirtualHidBackend* backend = nullptr;
    QString out, err;

    Result run(QStringList arguments) {
        arguments.prepend("voreldesk-cli");
        out.clear();
        err.clear();
        QTextStream outStream(&out), errStream(&err);
        CliEnvironment env{[this](int) {
                               auto made = std::make_unique<platform::VirtualHidBackend>();
                               made->setReportLatencyMs(latencyMs);
                               for (const auto& device : devices)
                                   made->attach(device);
                               if (refusal) made->setOpenRefused(devices.front().get(), refusal);
                               backend = made.get();
                               return std::unique_ptr<platform::HidBackend>(std::move(made));
                           },
                           Timing{100, 5},
                           dir.path(),
                           outStream,
                           errStream,
                           /*errIsTerminal=*/false,
                           /*userConfigDir=*/{},
                           /*systemConfigDirs=*/{}};
        QTimer operatorHand;
        QObject::connect(&operatorHand, &QTimer::timeout, [this] {
            if (meanwhile.empty() || !meanwhile.front().when()) return;
            const Meanwhile next = meanwhile.front();
            meanwhile.erase(meanwhile.begin());
            next.then();
        });
        operatorHand.start(1);
        // A safety net against a command that never ends, not a measurement: the event loop
        // at the top then returns -2 and the test fails on it.
        QTimer hang;
        hang.setSingleShot(true);
        QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(-2); });
        hang.start(60000);
        const int code = runCli(arguments, env);
        backend = nullptr;
        outStream.flush();
        errStream.flush();
        return {code, out, err};
    }
    // Lines the command has printed on stdout so far.
    int linesOut() const { return int(out.count(QLatin1Char('\n'))); }

    void writeFile(const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A text file the program wrote, its lines ended as the system ends them (CRLF on Windows).
    QString readFile(const QString& name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll())
                                                                : QString();
    }
    static std::shared_ptr<sim::VirtualController> boardWithSerial(const std::string& serial) {
        auto another = std::make_shared<sim::VirtualController>();
        another->identity.serialNumber = serial;
        return another;
    }

    QTemporaryDir dir;
};

// The board restarts into its bootloader on request, as a real one does.
class CliFlash : public Cli {
protected:
    void SetUp() override {
        Cli::SetUp();
        board->bootloader = bootloader;
    }
    bool bootloaderTook(std::uint8_t code) const {
        return std::any_of(bootloader->received.begin(), bootloader->received.end(),
                           [code](const auto& command) { return command.code == code; });
    }
    static QString fixture(const char* name) { return QDir(HEX_FIXTURE_DIR).filePath(name); }

    std::shared_ptr<sim::VirtualBootloader> bootloader = std::make_shared<sim::VirtualBootloader>();
};

// Every error is one line on stderr.
MATCHER(OneLine, "") {
    return arg.count('\n') == 1 && arg.endsWith('\n');
}
