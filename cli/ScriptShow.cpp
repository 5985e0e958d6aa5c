/*
 * Reads a script file with the editor's own reader, decodes its lines, and prints them either as
 * an aligned text table or as one compact JSON array. It then writes the timeline picture as SVG
 * and/or PNG when asked. showScript sets the order: the --svg/--png clash and readability checks
 * come first. The reader's errors are counted through the session's StderrPrompts to decide exit
 * 65. Pictures are written only after the lines are printed. The two options are function-local
 * statics, so the parser and showScript ask about the same objects.
 */
#include "cli/ScriptShow.h"

#include "cli/BoardJobs.h"
#include "cli/CliSession.h"
#include "cli/ExitCodes.h"
#include "core/Console.h"
#include "script/ScriptDecoding.h"
#include "script/ScriptFile.h"
#include "script/ScriptModel.h"
#include "script/ScriptTimeline.h"
#include "script/TimelinePicture.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using script_decoding::DecodedLine;
using script_decoding::LineKind;

namespace script_show_option {
const QCommandLineOption& svg() {
    static const QCommandLineOption option(
        "svg", "Also write the timeline picture to <file> as SVG.", "file");
    return option;
}
const QCommandLineOption& png() {
    static const QCommandLineOption option(
        "png", "Also write the timeline picture to <file> as PNG.", "file");
    return option;
}
} // namespace script_show_option

namespace {

// Stands in the motor and LED cells of a line that sets no outputs, so every row keeps its output
// columns.
constexpr const char* NotSet = "-";

// An empty string for every kind of line except the two that end the script.
QString endText(const DecodedLine& line) {
    if (line.kind == LineKind::StopScript) return QStringLiteral("stops");
    if (line.kind == LineKind::ResetScript) return QStringLiteral("repeats from the start");
    return {};
}

// The row's cells: line, time, control word, instruction, the four motors, the four LEDs,
// wait, end.
QStringList cells(const DecodedLine& line) {
    // The order of these cells must match the header row in printTable.
    QStringList row{QString::number(line.line), script_decoding::timeText(line),
                    hex8(line.controlValue), script_decoding::instructionName(line)};
    for (auto state : line.motors)
        row << (line.setsOutputs() ? script_decoding::motorStateName(state)
                                   : QString::fromLatin1(NotSet));
    for (auto state : line.leds)
        row << (line.setsOutputs() ? script_decoding::ledStateName(state)
                                   : QString::fromLatin1(NotSet));
    // The wait cell is left empty rather than NotSet when the line does not wait.
    row << (line.kind == LineKind::WaitEvent ? script_decoding::waitEventName(line) : QString());
    row << endText(line);
    return row;
}

void printTable(QTextStream& out, const std::vector<DecodedLine>& lines) {
    QList<QStringList> rows{{"line", "time", "word", "instruction", "Motor 1", "Motor 2", "Motor 3",
                             "Motor 4", "LED 1", "LED 2", "LED 3", "LED 4", "wait", "end"}};
    for (const DecodedLine& line : lines)
        rows << cells(line);
    // Each column is as wide as its widest cell, header included.
    QList<int> widths(rows.front().size(), 0);
    for (const QStringList& row : rows)
        for (int c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], int(row[c].size()));
    for (const QStringList& row : rows) {
        QString text;
        for (int c = 0; c < row.size(); ++c) {
            // Numbers to the right, words to the left.
            text += c < 2 ? row[c].rightJustified(widths[c]) : row[c].leftJustified(widths[c]);
            text += QLatin1String("  ");
        }
        // Cuts the padding and the two-space gap after the last cell, since the end column is
        // empty on most rows.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out << text << Qt::endl;
    }
}

QJsonArray jsonLines(const std::vector<DecodedLine>& lines) {
    QJsonArray array;
    for (const DecodedLine& line : lines) {
        // The time is the time stamp divided by ten, so 125 gives 12.5. The control word uses the
        // same hex8 text as the table.
        QJsonObject object{{"line", line.line},
                           {"time", line.timeStamp / 10.0},
                           {"controlWord", hex8(line.controlValue)},
                           {"instruction", script_decoding::instructionName(line)}};
        QJsonArray motors, leds;
        for (auto state : line.motors)
            motors.append(script_decoding::motorStateName(state));
        for (auto state : line.leds)
            leds.append(script_decoding::ledStateName(state));
        // A line that sets no outputs gets null here, not an array of names. Wait and end are
        // likewise null when they do not apply.
        object["motors"] = line.setsOutputs() ? QJsonValue(motors) : QJsonValue();
        object["leds"] = line.setsOutputs() ? QJsonValue(leds) : QJsonValue();
        object["wait"] = line.kind == LineKind::WaitEvent
                             ? QJsonValue(script_decoding::waitEventName(line))
                             : QJsonValue();
        object["end"] = line.endsScript() ? QJsonValue(endText(line)) : QJsonValue();
        array.append(object);
    }
    return array;
}

// Writes the pictures asked for; not ok (74) at the first that cannot be written.
StepResult writePictures(CliSession& session, const script_timeline::Timeline& timeline) {
    using timeline_picture::Format;
    // The SVG is written before the PNG, and the PNG is not tried once the SVG has failed.
    const std::pair<const QCommandLineOption&, Format> pictures[] = {
        {script_show_option::svg(), Format::Svg}, {script_show_option::png(), Format::Png}};
    for (const auto& [option, format] : pictures) {
        if (!session.isSet(option)) continue;
        const QString path = session.value(option);
        // QGuiApplication::palette() relies on the QGuiApplication that main creates on the
        // offscreen platform when cliDrawsPictures(arguments) holds.
        const QString error = timeline_picture::write(
            path, format, timeline, QGuiApplication::palette(), timeline_picture::windowFont());
        if (!error.isEmpty())
            return {exit_code::IoError, QStringLiteral("cannot write %1: %2").arg(path, error)};
    }
    return {};
}

} // namespace

void showScript(CliSession& session, const QString& path) {
    const QCommandLineOption& svg = script_show_option::svg();
    const QCommandLineOption& png = script_show_option::png();
    // One file cannot hold both pictures: the second would overwrite the first.
    if (session.isSet(svg) && session.isSet(png) &&
        QFileInfo(session.value(svg)).absoluteFilePath() ==
            QFileInfo(session.value(png)).absoluteFilePath())
        return session.failUsage(
            QStringLiteral("--svg and --png name the same file %1").arg(session.value(svg)));
    // A missing or unreadable file ends with checkReadable's own result.
    if (const StepResult readable = checkReadable(path); !readable.ok())
        return session.fail(readable);
    // The editor's own reader, which prints its refusals on stderr as message boxes.
    Console console;
    StderrPrompts& prompts = session.prompts();
    prompts.chosenFile = path; // named in its errors
    ScriptModel model(console, prompts);
    // Errors are counted against this mark, because the session's prompts may have shown errors
    // earlier. Any new error means the editor refused the file, and its message has already been
    // printed by StderrPrompts.
    const int errorsBefore = prompts.errorsShown;
    script_file::readScriptFile(model, prompts, path,
                                session.scriptReadRules(script_file::EmptyFile::OneEmptyLine));
    if (prompts.errorsShown > errorsBefore) return session.finish(exit_code::BadData);

    const std::vector<DecodedLine> lines = script_decoding::decodeScript(model);
    if (session.options.json)
        session.env.out << QJsonDocument(jsonLines(lines)).toJson(QJsonDocument::Compact)
                        << Qt::endl;
    else
        printTable(session.env.out, lines);
    // The timeline is built even when no picture is asked for; writePictures then writes nothing.
    const StepResult written = writePictures(session, script_timeline::buildTimeline(lines));
    if (!written.ok()) return session.fail(written);
    session.finish(exit_code::Ok);
}
