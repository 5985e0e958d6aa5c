/*
 * Tests for timeline_picture. Each test builds a timeline from fixture script words: it feeds them
 * into a ScriptModel, decodes the model and builds the timeline. It then writes the timeline as
 * PNG or SVG, or drives saveAs through RecordingPrompts, whose queued answers stand in for the
 * user's choices. write returns an empty string on success, and every call checks for that. The
 * checks cover picture size, drawn content, late-line marks, filter-to-format mapping and
 * extension rules.
 */
#include "script/TimelinePicture.h"
#include "core/Console.h"
#include "script/ScriptModel.h"
#include "tests/ScriptFixtures.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

namespace {

using namespace script_fixtures;
using timeline_picture::Format;

// Adds each word of the full fixture script in order as a control value, then decodes the model
// and builds the timeline from the result.
script_timeline::Timeline exampleTimeline() {
    Console console;
    RecordingPrompts prompts;
    ScriptModel model(console, prompts);
    for (quint32 value : words(fullScript()))
        model.AddControlValue(value);
    return script_timeline::buildTimeline(script_decoding::decodeScript(model));
}

QByteArray contents(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty array, so the later startsWith and contains
    // checks fail instead of reading nothing silently.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(TimelinePicture, PngAndSvgAreWrittenAtThePictureSize) {
    QTemporaryDir dir;
    const script_timeline::Timeline timeline = exampleTimeline();
    const QString png = dir.filePath("plan.png");
    const QString svg = dir.filePath("plan.svg");
    EXPECT_EQ(timeline_picture::write(png, Format::Png, timeline, QGuiApplication::palette(),
                                      timeline_picture::windowFont()),
              "");
    EXPECT_EQ(timeline_picture::write(svg, Format::Svg, timeline, QGuiApplication::palette(),
                                      timeline_picture::windowFont()),
              "");

    const QImage image(png);
    EXPECT_EQ(image.size(), QSize(800, 440));
    // Drawn, not a blank page: the lanes take several colours.
    QSet<QRgb> colours;
    // Samples every fourth pixel along the middle row. More than three distinct colours there
    // rules out a single-colour background.
    for (int x = 0; x < image.width(); x += 4)
        colours.insert(image.pixel(x, image.height() / 2));
    EXPECT_GT(colours.size(), 3);

    const QByteArray drawing = contents(svg);
    EXPECT_TRUE(drawing.startsWith("<?xml")) << drawing.left(40).toStdString();
    // The SVG's viewBox must carry the same 800 by 440 size as the PNG.
    EXPECT_TRUE(drawing.contains("viewBox=\"0 0 800 440\"")) << drawing.left(400).toStdString();
    EXPECT_TRUE(drawing.contains("Motor 1"));
    EXPECT_TRUE(drawing.contains("Stop Script"));
}

// A line that runs later than its time is marked in the picture, where the table cannot show it.
TEST(TimelinePicture, ALateLineIsMarkedInThePicture) {
    QTemporaryDir dir;
    const auto drawn = [&dir](const std::vector<script_fixtures::L>& lines) {
        Console console;
        RecordingPrompts prompts;
        ScriptModel model(console, prompts);
        for (quint32 value : words(lines))
            model.AddControlValue(value);
        const QString png = dir.filePath("late.png");
        EXPECT_EQ(timeline_picture::write(
                      png, Format::Png,
                      script_timeline::buildTimeline(script_decoding::decodeScript(model)),
                      QGuiApplication::palette(), timeline_picture::windowFont()),
                  "");
        // Converted to RGB32 so each pixel has full alpha and compares exactly with a qRgb value.
        return QImage(png).convertToFormat(QImage::Format_RGB32);
    };
    // The warning mark's colour, counted over the whole picture.
    const auto marks = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) == qRgb(0xE0, 0x60, 0x00);
        return count;
    };
    const QImage inOrder = drawn({motorLED("1.0", {L::Forward, 0, 0, 0}, {}),
                                  motorLED("5.0", {}, {}), ending("9.0", L::StopScript)});
    // The line at 2.0 comes after the one at 5.0, so it runs later than its time. The in-order
    // picture must have no pixels in the mark colour, and this one more than ten.
    const QImage late =
        drawn({motorLED("1.0", {L::Forward, 0, 0, 0}, {}), motorLED("5.0", {}, {}),
               motorLED("2.0", {L::Reverse, 0, 0, 0}, {}), ending("9.0", L::StopScript)});
    EXPECT_EQ(marks(inOrder), 0);
    EXPECT_GT(marks(late), 10);
}

TEST(TimelinePicture, TheFilterDecidesFormatAndExtension) {
    EXPECT_EQ(timeline_picture::filters(),
              (QStringList{"PNG Pictures (*.png)", "SVG Drawings (*.svg)"}));
    EXPECT_EQ(timeline_picture::formatOfFilter("SVG Drawings (*.svg)"), Format::Svg);
    EXPECT_EQ(timeline_picture::formatOfFilter("PNG Pictures (*.png)"), Format::Png);
    EXPECT_EQ(timeline_picture::formatOfFilter("All files (*)"), std::nullopt);
    const struct {
        const char* typed;
        Format format;
        const char* written;
    } names[] = {
        {"plan", Format::Png, "plan.png"},         {"plan.PNG", Format::Png, "plan.PNG"},
        {"plan.svg", Format::Png, "plan.svg.png"}, {"plan", Format::Svg, "plan.svg"},
        {"a.b/plan", Format::Svg, "a.b/plan.svg"},
    };
    // A matching extension is kept whatever its case ("plan.PNG"). Any other ending gets the
    // format's extension appended ("plan.svg" as PNG becomes "plan.svg.png"). A dot in a folder
    // name, as in "a.b/plan", does not count as an extension.
    for (const auto& n : names)
        EXPECT_EQ(timeline_picture::withExtension(n.typed, n.format), n.written) << n.typed;
}

TEST(TimelinePicture, SaveAsAsksForAFileAndSaysWhyItCouldNotWriteIt) {
    QTemporaryDir dir;
    RecordingPrompts prompts;
    const script_timeline::Timeline timeline = exampleTimeline();
    const auto save = [&] {
        timeline_picture::saveAs(prompts, dir.path(), timeline, QGuiApplication::palette(),
                                 timeline_picture::windowFont());
    };
    // The first save gets "chosen" with the SVG filter, so it writes chosen.svg and shows no
    // prompt.
    prompts.fileAnswers.push_back(dir.filePath("chosen"));
    prompts.filterAnswers.push_back("SVG Drawings (*.svg)");
    save();
    ASSERT_EQ(prompts.fileDialogs.size(), 1u);
    EXPECT_EQ(prompts.fileDialogs[0].title, "Save Timeline Picture");
    EXPECT_EQ(prompts.fileDialogs[0].folder, dir.path());
    EXPECT_EQ(prompts.fileDialogs[0].filter, "PNG Pictures (*.png);;SVG Drawings (*.svg)");
    EXPECT_TRUE(contents(dir.filePath("chosen.svg")).startsWith("<?xml"));
    EXPECT_TRUE(prompts.shown.empty());

    // No file answer is queued now, so the dialog is recorded as shown but nothing is written and
    // no error appears.
    save(); // cancelled
    EXPECT_EQ(prompts.fileDialogs.size(), 2u);
    EXPECT_TRUE(prompts.shown.empty());

    // No filter answer is left, and the expected error names plan.png, so PNG applies. The missing
    // folder makes the write fail, and the error text begins with the native path followed by ":
    // ".
    prompts.fileAnswers.push_back(dir.filePath("no such folder/plan"));
    save();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, platform::Prompts::Kind::Error);
    EXPECT_TRUE(prompts.shown[0].text.startsWith(
        "Unable to save the timeline picture to " +
        QDir::toNativeSeparators(dir.filePath("no such folder/plan.png")) + ": "))
        << prompts.shown[0].text.toStdString();
}

} // namespace
