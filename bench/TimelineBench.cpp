// Drawing the timeline of a full script (64 lines, every state and a wait every eighth line)
// at the script window's size, as a change of the script redraws it: the lines decoded, the
// timeline built and painted. A frame at 60 Hz is 16.7 ms; this should be far below.
#include "core/Console.h"
#include "script/ScriptModel.h"
#include "script/TimelinePainter.h"
#include "script/TimelinePicture.h"
#include "tests/HeadlessPrompts.h"
#include "tests/ScriptFixtures.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

void BM_RedrawFullScriptTimeline(benchmark::State& state) {
    Console console;
    HeadlessPrompts prompts;
    ScriptModel model(console, prompts);
    for (quint32 value : script_fixtures::words(script_fixtures::fullScript()))
        model.AddControlValue(value);
    QImage image(540, 500, QImage::Format_ARGB32_Premultiplied);
    const QFont font = timeline_picture::windowFont();
    for (auto _ : state) {
        const script_timeline::Timeline timeline =
            script_timeline::buildTimeline(script_decoding::decodeScript(model));
        QPainter painter(&image);
        TimelinePainter(timeline, image.rect(), QGuiApplication::palette(), font)
            .paint(painter, 12);
    }
    state.counters["lines"] = model.TotalLines();
}
BENCHMARK(BM_RedrawFullScriptTimeline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Fonts and painting need Qt GUI; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
