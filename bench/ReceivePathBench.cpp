// How long the receive path takes per report: append, parse, dispatch and the two queue dumps
// written to the log. The board sends up to one report per millisecond, so a report must be
// handled well within that.
#include "device/SerialProcesses.h"

#include <benchmark/benchmark.h>

#include <QTemporaryFile>

namespace {

class CountingSink : public PacketSink {
public:
    explicit CountingSink(RxQueue& queue) : m_queue(queue) {}
    int bytesNeeded(quint8, quint8 len) const override { return len + 1; }
    void ProcessPacket(quint8, quint8 len) override {
        for (int i = 0; i <= len; ++i)
            m_queue.GetQByte();
        ++frames;
    }
    long frames = 0;

private:
    RxQueue& m_queue;
};

QByteArray reportWithFrame() {
    QByteArray report = BuildPacket(0xF9, QByteArray(16, char(0xA5)));
    return report.leftJustified(64, '\0');
}

void BM_ReceiveReportWithDumps(benchmark::State& state) {
    QTemporaryFile log;
    log.open();
    RxQueue queue;
    queue.InitRxQueue(4096);
    CountingSink sink(queue);
    FrameParser parser(
        queue, sink, [](const QString&) {},
        [&] {
            log.write(queue.DumpQ());
            log.flush();
        });
    const QByteArray report = reportWithFrame();
    for (auto _ : state) {
        queue.append(report);
        parser.ProcessRxData(report.size());
    }
    state.counters["frames"] = double(sink.frames);
    state.SetBytesProcessed(state.iterations() * report.size());
}
BENCHMARK(BM_ReceiveReportWithDumps);

void BM_DumpOfFullReport(benchmark::State& state) {
    RxQueue queue;
    queue.InitRxQueue(4096);
    queue.append(reportWithFrame());
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.DumpQ());
}
BENCHMARK(BM_DumpOfFullReport);

void BM_BuildPacket(benchmark::State& state) {
    const QByteArray payload(8, char(0x42));
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildPacket(0x23, payload));
}
BENCHMARK(BM_BuildPacket);

} // namespace

BENCHMARK_MAIN();
