// The command line end to end on the virtual board with its real timings (1 ms a report each
// way, 100 ms for a board to restart as its bootloader and back), each command against its
// floor: the reports on the wire at 1 ms each plus the board's own restarts. Anything over the
// floor is time the program spent waiting or working. "vs_floor" is the time taken over the
// floor; the goal is at most 1.3.
//   flash examples/blink.hex             hand-over, erase, program, verify, reset, board back
//   script store examples/demo.spt       the store with its read-back
//   station --flash --assign-serial --script, one board
#include "cli/Cli.h"
#include "cli/CliSession.h"
#include "platform/VirtualBoards.h"
#include "platform/VirtualHidBackend.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>

namespace {

// A board restarting into its bootloader and one coming back: the virtual board's own time.
constexpr int RestartMs = 100;

struct Command {
    QStringList arguments; // after --simulate
    int restarts;          // of the board, which the floor includes
};

// Reports the trace recorded, one line each.
long reportsIn(const QString& trace) {
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return long(file.readAll().count('\n'));
}

void runCommand(benchmark::State& state, const Command& command) {
    static int argc = 1;
    static char name[] = "voreldesk_command_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    long reports = 0;
    double milliseconds = 0;
    for (auto _ : state) {
        // A fresh folder each time: its settings (none, so the virtual board's IDs) and the
        // serial-number database beside the "program".
        QTemporaryDir dir;
        const QString trace = dir.filePath("wire.txt");
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        CliEnvironment env{[](int boards) -> std::unique_ptr<platform::HidBackend> {
                               auto backend = std::make_unique<platform::VirtualHidBackend>();
                               backend->setRestartMs(RestartMs);
                               platform::virtual_boards::attach(*backend, boards);
                               return backend;
                           },
                           Timing{},
                           dir.path(),
                           outStream,
                           errStream,
                           false,
                           {},
                           {}};
        const QStringList arguments =
            QStringList{"voreldesk-cli", "--simulate", "--quiet", "--trace", trace} +
            command.arguments;
        const auto started = std::chrono::steady_clock::now();
        const int code = runCli(arguments, env);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count() / 1000.0);
        if (code != 0) {
            errStream.flush();
            state.SkipWithError(qPrintable(QStringLiteral("exit %1: %2").arg(code).arg(err)));
            return;
        }
        milliseconds += took.count();
        reports += reportsIn(trace);
    }
    const double iterations = double(state.iterations());
    const double floorMs = double(reports) / iterations + command.restarts * RestartMs;
    state.counters["reports"] = double(reports) / iterations;
    state.counters["floor_ms"] = floorMs;
    state.counters["vs_floor"] = milliseconds / iterations / floorMs;
}

const QString Examples = QStringLiteral(EXAMPLES_DIR);

void BM_FlashBlink(benchmark::State& state) {
    runCommand(state, {{"flash", Examples + "/blink.hex"}, 2});
}
void BM_ScriptStoreDemo(benchmark::State& state) {
    runCommand(state, {{"script", "store", Examples + "/demo.spt"}, 0});
}
void BM_StationBoard(benchmark::State& state) {
    runCommand(state, {{"station", "--count", "1", "--flash", Examples + "/blink.hex",
                        "--assign-serial", "--script", Examples + "/demo.spt"},
                       2});
}

BENCHMARK(BM_FlashBlink)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ScriptStoreDemo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_StationBoard)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
