// Storing a full script (60 control values) on the virtual board with full-speed USB latency:
// one report per millisecond each way. The floor is 61 exchanges (the init and 60 values) of
// 2 ms (1 ms each way) and the read-back: its request, then one report per value (61 report
// times); the counter "of_floor" says how close a store comes to it.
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
constexpr double FloorMs = (ScriptValues + 1) * 2.0 + (ScriptValues + 1);

void BM_StoreFullScript(benchmark::State& state) {
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    auto board = std::make_shared<sim::VirtualController>();
    auto backend = std::make_unique<platform::VirtualHidBackend>();
    backend->setReportLatencyMs(int(state.range(0)));
    backend->attach(board);
    platform::HidController controller(std::move(backend));
    HeadlessPrompts prompts;
    AppCore::Options options;
    options.programDir = dir.path();
    options.fallbackControllerIds = std::pair{QString::number(sim::VirtualControllerVendorId),
                                              QString::number(sim::VirtualControllerProductId)};
    AppCore core(options, controller, prompts);
    core.create();
    core.show();
    bool connected = false;
    QObject::connect(&core.link, &DeviceLink::connectionComplete, [&] { connected = true; });
    controller.start();
    QDeadlineTimer deadline(10000);
    QTimer wake;
    wake.start(20);
    while (!connected && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!connected) {
        state.SkipWithError("the virtual board did not connect");
        return;
    }
    core.link.timerInterval().stop();
    wake.stop();

    // 59 Motor/LED lines and a Stop Script line: 60 values.
    for (int line = 1; line < ScriptValues; ++line)
        core.script.AddControlValue(0x90000000u | quint32(line) << 16 | 0x11);
    core.script.AddControlValue(0xF0000000u | quint32(ScriptValues) << 16);

    double totalMs = 0;
    bool stored = false;
    QObject::connect(&core.scriptTransfer, &ScriptTransfer::finished,
                     [&stored](bool ok, const QString&) { stored = ok; });
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        core.scriptTransfer.scmenuStoreScriptClick();
        while (core.scriptTransfer.isRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
        if (!stored || board->script.size() != std::size_t(ScriptValues)) {
            state.SkipWithError("the store did not complete");
            return;
        }
    }
    const double floorMs = FloorMs * double(state.range(0));
    state.counters["floor_ms"] = floorMs;
    if (floorMs > 0) state.counters["of_floor"] = totalMs / (double(state.iterations()) * floorMs);
}
// Argument: the wire's latency per report in ms. 1 is full-speed USB; 0 shows what the program
// itself adds to the 61 exchanges and the read-back.
BENCHMARK(BM_StoreFullScript)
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
