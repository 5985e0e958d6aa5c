// Storing and retrieving a full script (60 control values) on the virtual board with full-speed
// USB latency: one report per millisecond each way; the counter "of_floor" says how close each
// comes to its floor.
// Store: the floor is 61 exchanges (the init and 60 values) of 2 ms (1 ms each way) and the
// read-back: its request, then one report per value (61 report times).
// Retrieve: the floor is one reading, the request and one report per value (61 report times).
// The board sends no count, so a retrieve reads the script twice to tell that no value was lost:
// on a clean link it costs about twice its floor.
#include "app/AppCore.h"
#include "core/Prompts.h"
#include "platform/HidController.h"
#include "platform/VirtualHidBackend.h"
#include "sim/VirtualController.h"
#include "tests/HeadlessPrompts.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int ScriptValues = 60;
constexpr double StoreFloorMs = (ScriptValues + 1) * 2.0 + (ScriptValues + 1);
constexpr double RetrieveFloorMs = ScriptValues + 1;

// The program without windows, connected to a virtual board over a wire of `latencyMs` a report.
struct ConnectedCore {
    explicit ConnectedCore(int latencyMs) {
        QDir::setCurrent(dir.path());
        auto backend = std::make_unique<platform::VirtualHidBackend>();
        backend->setReportLatencyMs(latencyMs);
        backend->attach(board);
        controller = std::make_unique<platform::HidController>(std::move(backend));
        AppCore::Options options;
        options.programDir = dir.path();
        options.fallbackControllerIds = std::pair{QString::number(sim::VirtualControllerVendorId),
                                                  QString::number(sim::VirtualControllerProductId)};
        core = std::make_unique<AppCore>(options, *controller, prompts);
        core->create();
        core->show();
        QObject::connect(&core->link, &DeviceLink::connectionComplete,
                         [this] { connected = true; });
        controller->start();
        QDeadlineTimer deadline(10000);
        QTimer wake;
        wake.start(20);
        while (!connected && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        core->link.timerInterval().stop();
    }
    // Runs one transfer operation to its end; its time in ms, or a negative time when it failed.
    double timed(void (ScriptTransfer::*operation)()) {
        bool ok = false;
        const QMetaObject::Connection finished =
            QObject::connect(&core->scriptTransfer, &ScriptTransfer::finished,
                             [&ok](bool succeeded, const QString&) { ok = succeeded; });
        QElapsedTimer timer;
        timer.start();
        (core->scriptTransfer.*operation)();
        while (core->scriptTransfer.isRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        QObject::disconnect(finished);
        return ok ? ms : -1;
    }

    QTemporaryDir dir;
    std::shared_ptr<sim::VirtualController> board = std::make_shared<sim::VirtualController>();
    std::unique_ptr<platform::HidController> controller;
    HeadlessPrompts prompts;
    std::unique_ptr<AppCore> core;
    bool connected = false;
};

// 59 Motor/LED lines and a Stop Script line: 60 values.
std::vector<quint32> fullScript() {
    std::vector<quint32> words;
    for (int line = 1; line < ScriptValues; ++line)
        words.push_back(0x90000000u | quint32(line) << 16 | 0x11);
    words.push_back(0xF0000000u | quint32(ScriptValues) << 16);
    return words;
}

void runTimed(benchmark::State& state, ConnectedCore& rig, void (ScriptTransfer::*operation)(),
              double floorPerReportMs) {
    double totalMs = 0;
    for (auto _ : state) {
        const double ms = rig.timed(operation);
        if (ms < 0) {
            state.SkipWithError("the operation did not complete");
            return;
        }
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    const double floorMs = floorPerReportMs * double(state.range(0));
    state.counters["floor_ms"] = floorMs;
    if (floorMs > 0) state.counters["of_floor"] = totalMs / (double(state.iterations()) * floorMs);
}

void BM_StoreFullScript(benchmark::State& state) {
    ConnectedCore rig(int(state.range(0)));
    if (!rig.connected) return state.SkipWithError("the virtual board did not connect");
    for (quint32 word : fullScript())
        rig.core->script.AddControlValue(word);
    runTimed(state, rig, &ScriptTransfer::scmenuStoreScriptClick, StoreFloorMs);
    if (rig.board->script.size() != std::size_t(ScriptValues))
        state.SkipWithError("the board does not hold the script");
}

void BM_RetrieveFullScript(benchmark::State& state) {
    ConnectedCore rig(int(state.range(0)));
    if (!rig.connected) return state.SkipWithError("the virtual board did not connect");
    const std::vector<quint32> words = fullScript();
    rig.board->script.assign(words.begin(), words.end());
    runTimed(state, rig, &ScriptTransfer::scmenuRetrieveScriptClick, RetrieveFloorMs);
    if (rig.core->script.TotalLines() != ScriptValues)
        state.SkipWithError("the editor does not hold the script");
}

// Argument: the wire's latency per report in ms. 1 is full-speed USB; 0 shows what the program
// itself adds to the 61 exchanges and the read-back.
BENCHMARK(BM_StoreFullScript)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
// The same for a retrieve: two readings of 60 values each.
BENCHMARK(BM_RetrieveFullScript)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
