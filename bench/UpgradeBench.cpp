// How long an upgrade takes against the virtual bootloader on a wire that costs 1 ms per report
// each way, as full-speed USB does: the Program command (erase, the query that ends it, program
// 0x1000 to 0x8000, read it all back and compare) next to the floor the wire alone sets, the
// reports written plus the replies received at 1 ms each. The host should add almost nothing:
// "vs_floor" is the time taken over that floor. With a wire of no cost the time is the host's
// own.
#include "app/AppCore.h"
#include "core/Prompts.h"
#include "platform/HidController.h"
#include "sim/VirtualBootloader.h"
#include "tests/HeadlessPrompts.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void waitUntil(Clock::time_point due) {
    // Sleeps most of the way and spins the rest: a sleep alone overshoots by tens of µs.
    const auto early = due - std::chrono::microseconds(200);
    if (Clock::now() < early) std::this_thread::sleep_until(early);
    while (Clock::now() < due) {
    }
}

// Delivers input reports from a thread of its own at their due time, handing each to the UI
// thread as the hidapi backend does.
class ReplyWire {
public:
    explicit ReplyWire(QObject* receiver) : m_receiver(receiver) {
        m_thread = std::thread([this] { run(); });
    }
    ~ReplyWire() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void send(Clock::time_point due, std::function<void()> deliver) {
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back({due, std::move(deliver)});
        }
        m_wake.notify_one();
    }
    long delivered = 0;

private:
    struct Pending {
        Clock::time_point due;
        std::function<void()> deliver;
    };
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
            if (m_stop) return;
            Pending next = std::move(m_pending.front());
            m_pending.pop_front();
            lock.unlock();
            waitUntil(next.due);
            QMetaObject::invokeMethod(m_receiver, std::move(next.deliver), Qt::QueuedConnection);
            ++delivered;
            lock.lock();
        }
    }
    QObject* m_receiver;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Pending> m_pending;
    bool m_stop = false;
};

// One virtual bootloader on a timed wire: a write blocks for one report time, each reply
// arrives one report time after the write that caused it.
class TimedWireBackend : public platform::HidBackend {
public:
    TimedWireBackend(std::shared_ptr<sim::VirtualBootloader> device, QObject* receiver,
                     std::chrono::microseconds reportTime)
        : m_device(std::move(device)), m_wire(receiver), m_reportTime(reportTime) {}

    std::vector<platform::HidDeviceInfo> presentDevices() override {
        return {{QStringLiteral("timed:1"), m_device->vendorId(), m_device->productId(),
                 QStringLiteral("bootloader"), m_device->outputReportLength(), QString()}};
    }
    std::unique_ptr<platform::HidChannel> open(const platform::HidDeviceInfo&,
                                               platform::HidInputHandlers handlers) override {
        return std::make_unique<Channel>(*this, std::move(handlers));
    }

    long written = 0;
    long replies() const { return m_wire.delivered; }

private:
    class Channel : public platform::HidChannel {
    public:
        Channel(TimedWireBackend& backend, platform::HidInputHandlers handlers)
            : m_backend(backend),
              m_handlers(std::make_shared<platform::HidInputHandlers>(std::move(handlers))) {}
        bool write(const QByteArray& report) override {
            waitUntil(Clock::now() + m_backend.m_reportTime);
            ++m_backend.written;
            const sim::Response response =
                m_backend.m_device->receiveReport(sim::Bytes(report.begin(), report.end()));
            auto due = Clock::now();
            for (const sim::Bytes& reply : response.reports) {
                due += m_backend.m_reportTime;
                QByteArray data(reinterpret_cast<const char*>(reply.data()),
                                qsizetype(reply.size()));
                m_backend.m_wire.send(due, [handlers = m_handlers, data] {
                    handlers->report(0, data.leftJustified(64, '\0', true));
                });
            }
            return true;
        }

    private:
        TimedWireBackend& m_backend;
        std::shared_ptr<platform::HidInputHandlers> m_handlers;
    };

    std::shared_ptr<sim::VirtualBootloader> m_device;
    ReplyWire m_wire;
    std::chrono::microseconds m_reportTime;
};

// The program without windows, connected to one virtual bootloader on a timed wire, in a
// scratch folder.
class ConnectedUpgrade {
    static bool applicationMade() {
        static int argc = 1;
        static char name[] = "voreldesk_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        return true;
    }
    const bool m_applicationMade = applicationMade(); // before any Qt object below

public:
    explicit ConnectedUpgrade(std::chrono::microseconds reportTime) {
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        auto backend = std::make_unique<TimedWireBackend>(bootloader, &m_receiver, reportTime);
        wire = backend.get();
        m_controller = std::make_unique<platform::HidController>(std::move(backend));
        AppCore::Options options;
        options.programDir = dir.path();
        options.timing = Timing{10}; // only the start-up polling; no wait runs into a time-out
        core = std::make_unique<AppCore>(options, *m_controller, m_prompts);
        core->create();
        core->show();
        m_controller->start();
        while (!core->link.BootloaderMode)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        connected = run([this] { core->upgrade.connectOnShow(); });
    }
    ~ConnectedUpgrade() {
        core.reset();
        m_controller.reset();
        QDir::setCurrent(m_previousDir);
    }

    // Starts a command and lets the event loop run until it ends.
    bool run(const std::function<void()>& start) {
        std::optional<bool> outcome;
        const QMetaObject::Connection ended =
            QObject::connect(&core->upgrade, &FirmwareUpgrade::finished,
                             [&outcome](FirmwareUpgrade::Command, bool ok) { outcome = ok; });
        start();
        while (!outcome)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(ended);
        return *outcome;
    }

    QTemporaryDir dir;
    std::shared_ptr<sim::VirtualBootloader> bootloader = std::make_shared<sim::VirtualBootloader>();
    TimedWireBackend* wire = nullptr;
    std::unique_ptr<AppCore> core;
    bool connected = false;

private:
    QString m_previousDir;
    QObject m_receiver;
    std::unique_ptr<platform::HidController> m_controller;
    HeadlessPrompts m_prompts;
};

// Runs `command` once per iteration and counts the reports each way; the floor is what they
// cost on the wire alone, "vs_floor" the time taken over it.
void measureAgainstFloor(benchmark::State& state, ConnectedUpgrade& rig,
                         std::chrono::microseconds reportTime, const std::function<void()>& command,
                         const char* failure) {
    long writes = 0;
    long replies = 0;
    bool allPassed = true;
    for (auto _ : state) {
        const long writtenBefore = rig.wire->written;
        const long repliesBefore = rig.wire->replies();
        allPassed = rig.run(command) && allPassed;
        writes += rig.wire->written - writtenBefore;
        replies += rig.wire->replies() - repliesBefore;
    }
    if (!allPassed) state.SkipWithError(failure);
    const double iterations = double(state.iterations());
    const double floorMs =
        double(writes + replies) * double(reportTime.count()) / 1000.0 / iterations;
    state.counters["reports_out"] = double(writes) / iterations;
    state.counters["reports_in"] = double(replies) / iterations;
    state.counters["floor_ms"] = floorMs;
    if (floorMs > 0)
        state.counters["vs_floor"] =
            benchmark::Counter(floorMs * iterations / 1000.0,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EraseProgramVerifyFullRange(benchmark::State& state) {
    const std::chrono::microseconds reportTime(state.range(0));
    ConnectedUpgrade rig(reportTime);
    FirmwareUpgrade& upgrade = rig.core->upgrade;
    if (!rig.connected || !upgrade.openHexFile(QStringLiteral(HEX_FIXTURE_DIR "/full-range.hex"))) {
        state.SkipWithError("no connection to the virtual bootloader");
        return;
    }
    measureAgainstFloor(
        state, rig, reportTime, [&upgrade] { upgrade.programCommand(); },
        "the upgrade did not verify");
}
// Argument: the wire's time per report in µs; 0 shows what the host alone takes.
BENCHMARK(BM_EraseProgramVerifyFullRange)
    ->Arg(1000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// "Save Board Firmware As..." of a board whose program memory is full: every get-data of the
// program range (and the configuration words) waits for its reply, so the floor is two report
// times a packet. The read should run at the wire's pace: "vs_floor" at most 1.05.
void BM_ReadBoardIntoFile(benchmark::State& state) {
    const std::chrono::microseconds reportTime(state.range(0));
    ConnectedUpgrade rig(reportTime);
    rig.bootloader->preload(0x1000, sim::Bytes(0x7000, 0x5A));
    if (!rig.connected) {
        state.SkipWithError("no connection to the virtual bootloader");
        return;
    }
    FirmwareUpgrade& upgrade = rig.core->upgrade;
    const QString path = rig.dir.filePath(QStringLiteral("board.hex"));
    measureAgainstFloor(
        state, rig, reportTime, [&upgrade, path] { upgrade.saveBoardFirmware(path); },
        "the board was not read");
}
BENCHMARK(BM_ReadBoardIntoFile)
    ->Arg(1000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The same exchanges made by the simplest client there can be: write each report and, where a
// reply comes, block in the event loop until it is there. What this takes over the floor is the
// machine's own cost of waking a thread for each reply; the Program command is measured against
// it as well as against the floor.
void BM_SameReportsBareClient(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "voreldesk_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QObject receiver;
    auto bootloader = std::make_shared<sim::VirtualBootloader>();
    TimedWireBackend wire(bootloader, &receiver, std::chrono::microseconds(state.range(0)));
    bool replied = false;
    platform::HidInputHandlers handlers;
    handlers.report = [&replied](quint8, const QByteArray&) { replied = true; };
    const auto infos = wire.presentDevices();
    std::unique_ptr<platform::HidChannel> channel = wire.open(infos.front(), handlers);
    const auto report = [](quint8 code, quint32 address, quint8 size, char fill) {
        QByteArray bytes(65, fill);
        bytes[0] = 0;
        bytes[1] = char(code);
        qToLittleEndian(address, bytes.data() + 2);
        bytes[6] = char(size);
        return bytes;
    };
    const auto exchange = [&](const QByteArray& bytes) {
        replied = false;
        channel->write(bytes);
        while (!replied)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    for (auto _ : state) {
        channel->write(report(sim::bootErase, 0, 0, 0));
        exchange(report(sim::bootQuery, 0, 0, 0));
        for (quint32 a = 0x1000; a < 0x8000; a += 58)
            channel->write(
                report(sim::bootProgram, a, quint8(std::min<quint32>(58, 0x8000 - a)), 0x5A));
        channel->write(report(sim::bootProgramComplete, 0x7FEC, 0, 0x5A));
        for (quint32 a = 0x1000; a < 0x8000; a += 58)
            exchange(report(sim::bootGetData, a, quint8(std::min<quint32>(58, 0x8000 - a)), 0));
    }
    state.counters["reports_out"] = double(wire.written) / double(state.iterations());
    state.counters["reports_in"] = double(wire.replies()) / double(state.iterations());
}
BENCHMARK(BM_SameReportsBareClient)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace
